# The README's two commands. Each installs what is missing, configures and builds.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
# Most of the tests' time is spent waiting for real-time playback and speech, not computing: twice
# as many run side by side as there are cores.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
# Ninja, and the compiler cache where one is installed; a build folder made with another
# generator is made anew.
GENERATOR  := -G Ninja $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fresh_if_other_generator = @if [ -f $(1)/CMakeCache.txt ] && \
	  ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' $(1)/CMakeCache.txt; then rm -rf $(1); fi
ARGS       ?=
FUZZ_BUILD ?= build-fuzz
# Seconds of fuzzing per target; FUZZ_TARGETS limits the run to some (e.g. "registry_hive lyric").
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: run test build build-test deps fuzz-deps fuzz bench deb clean

deps:
	./scripts/install-deps.sh

build: deps
	$(call fresh_if_other_generator,$(BUILD))
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DXQ_BUILD_TESTS=OFF \
	  -DXQ_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD)/xqplayer $(ARGS)

# The test build: sanitizers, line tables only (enough for their reports, a fraction of full
# debug information to write and link), and the benchmarks, which the tests run once each.
build-test: deps
	$(call fresh_if_other_generator,$(TEST_BUILD))
	cmake -S . -B $(TEST_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DXQ_SANITIZE=ON -DXQ_BUILD_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

# What only the tests run (servers, desktop parts, checkers) is installed while the test build
# compiles; its log is shown when that fails.
test: deps
	@\
	./scripts/install-deps.sh --test > .test-deps.log 2>&1 & installing=$$!; \
	built=0; $(MAKE) --no-print-directory build-test || built=$$?; \
	if ! wait $$installing; then cat .test-deps.log; exit 1; fi; \
	exit $$built
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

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
	$(call fresh_if_other_generator,build-bench)
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DXQ_BUILD_TESTS=OFF \
	  -DXQ_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench $(FUZZ_BUILD)
