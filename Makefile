# The README's two commands. Each installs what is missing, configures and builds.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
ARGS       ?=
FUZZ_BUILD ?= build-fuzz
# Seconds of fuzzing per target; FUZZ_TARGETS limits the run to some (e.g. "registry_hive lyric").
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: run test build build-test deps fuzz-deps fuzz bench deb clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DXQ_BUILD_TESTS=OFF -DXQ_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD)/xqplayer $(ARGS)

build-test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXQ_SANITIZE=ON -DXQ_BUILD_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# xqplayer_<version>_<arch>.deb in $(BUILD); install it with: sudo apt install ./$(BUILD)/xqplayer_*.deb
deb: build
	cd $(BUILD) && cpack -G DEB

# Not needed by `make test`, which replays the checked-in fuzz corpora with gcc.
fuzz-deps:
	./scripts/install-deps.sh --fuzz

fuzz: deps fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXQ_FUZZ=ON \
	  -DXQ_SANITIZE=ON -DXQ_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: deps
	./scripts/install-deps.sh --bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXQ_BUILD_TESTS=OFF -DXQ_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench $(FUZZ_BUILD)
