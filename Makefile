# The README's two commands. Each installs what is missing, configures and builds.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
ARGS       ?=

.PHONY: run test build build-test deps bench deb clean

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

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXQ_BUILD_TESTS=OFF -DXQ_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench
