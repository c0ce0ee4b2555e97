# make run   : installs the program's packages, builds and starts calvanesse
# make test  : installs the program's and the tests' packages, builds and runs every test
# make screenshots : renders every view of the screenshot mode under Xvfb into
#   $(BUILD)/screenshots (scripts/screenshots; SCREENSHOTS_ARGS=--readme also refreshes the
#   README's pictures in docs/).
# Other targets: build, sanitize (unit tests under ASan+UBSan), fuzz (libFuzzer binaries,
# clang), bench (Release benchmarks, run one after the other), clean.
# test-build and sanitize-build only configure and build; test-run and sanitize-run only run
# the tests of an existing build (.ci/run times each step on its own).
#
# run and test share the folder $(BUILD): run configures it without requiring the test
# packages (tests and benchmarks are left out while GoogleTest and Google Benchmark are
# missing), test configures it again with both required. Both build with the same flags,
# so test after run compiles only the tests.
# WERROR=ON (the default) turns compiler warnings in our code into errors for run, test and
# sanitize; pass WERROR=OFF to build with a compiler other than Debian 12's GCC.
# The sanitizer build runs the unit tests only, so it builds only their programs: no
# benchmarks, no window or peer test programs (the fuzz targets' corpus replays are unit tests).

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
BUILD_BENCH ?= build-bench
JOBS       ?= $(shell nproc)
# Most window and peer tests wait on a server or a picture more than they compute: on a small
# machine four run side by side.
TEST_JOBS  ?= $(shell n=$$(nproc); echo $$(( n < 4 ? 4 : n )))
# BENCH=OFF leaves the benchmarks out of the test build (they build and run in Release with
# `make bench`; CI compiles them with the tests only where it has the cores to spare).
BENCH      ?= ON
WERROR     ?= ON
CMAKE_GEN  := -G Ninja
CONFIGURE  := cmake -S . $(CMAKE_GEN) -DCALV_WERROR=$(WERROR)

.PHONY: all deps test-deps build run test test-build test-run sanitize sanitize-build sanitize-run \
        fuzz bench clean screenshots

all: build

deps:
	@scripts/install-deps build

test-deps:
	@scripts/install-deps build test

build: deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target calvanesse

run: build
	./$(BUILD)/calvanesse

RUN_TESTS     := ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(TEST_JOBS)
RUN_SAN_TESTS := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir $(BUILD_SAN) --output-on-failure --no-tests=error -j $(JOBS) -L unit

test: test-build
	$(RUN_TESTS)

test-build: test-deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALV_TESTS=ON -DCALV_BENCH=$(BENCH)
	cmake --build $(BUILD) -j $(JOBS)

test-run:
	$(RUN_TESTS)

screenshots: test-deps build
	scripts/screenshots $(BUILD)/screenshots $(SCREENSHOTS_ARGS)

sanitize: sanitize-build
	$(RUN_SAN_TESTS)

sanitize-build: test-deps
	$(CONFIGURE) -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DCALV_SANITIZE=ON -DCALV_TESTS=ON -DCALV_BENCH=OFF \
	  -DCALV_TEST_LABELS=unit
	cmake --build $(BUILD_SAN) -j $(JOBS)

sanitize-run:
	$(RUN_SAN_TESTS)

$(BUILD_FUZZ)/build.ninja:
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALV_FUZZ=ON -DCALV_TESTS=OFF -DCALV_BENCH=OFF

fuzz:
	@scripts/install-deps build test fuzz
	$(MAKE) $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@echo "fuzz targets in $(BUILD_FUZZ)/fuzz; run e.g. $(BUILD_FUZZ)/fuzz/fuzz_parse_data -max_total_time=600 fuzz/parse_data/corpus"

$(BUILD_BENCH)/build.ninja:
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCALV_TESTS=OFF -DCALV_BENCH=ON

bench: test-deps $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_BENCH)
