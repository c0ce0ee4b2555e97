# make run   : installs what is missing, builds and starts calvanesse
# make test  : installs what is missing, builds and runs every test
# Other targets: build, sanitize (unit tests under ASan+UBSan), fuzz (libFuzzer binaries,
# clang), bench (Release benchmarks, run one after the other), clean.

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
BUILD_BENCH ?= build-bench
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps test-deps build run test sanitize fuzz bench clean

all: build

deps:
	@scripts/install-deps build

test-deps:
	@scripts/install-deps build test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target calvanesse

run: build
	./$(BUILD)/calvanesse

test: test-deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(BUILD_SAN)/build.ninja:
	cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCALV_SANITIZE=ON -DCALV_BENCH=OFF

sanitize: test-deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS) -L unit

$(BUILD_FUZZ)/build.ninja:
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALV_FUZZ=ON -DCALV_TESTS=OFF -DCALV_BENCH=OFF

fuzz:
	@scripts/install-deps build test fuzz
	$(MAKE) $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@echo "fuzz targets in $(BUILD_FUZZ)/fuzz; run e.g. $(BUILD_FUZZ)/fuzz/fuzz_parse_data -max_total_time=600 fuzz/parse_data/corpus"

$(BUILD_BENCH)/build.ninja:
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCALV_TESTS=OFF

bench: test-deps $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_BENCH)
