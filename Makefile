# Two commands: `make run` builds the program only (Release), runs the
# bundled example and says where its results are;
# `make test` builds everything (tests and benchmarks too) and runs every test
# through ctest; `make fuzz` runs the reader fuzz harnesses (clang) for
# FUZZ_TIME seconds each.
BUILD ?= build
# Compile jobs: the processors that other work leaves free now (the threads
# ready to run at this moment, less the one that counts them), at least 1.
# The 1-minute average would still count work that has just ended. JOBS=n on
# the command line sets it.
JOBS ?= $(shell awk -v n="$$(nproc 2>/dev/null || echo 4)" \
          '{ split($$4, r, "/"); j = n - (r[1] - 1); if (j < 1) j = 1; if (j > n) j = n; \
             print j; exit }' /proc/loadavg 2>/dev/null || nproc 2>/dev/null || echo 4)

.PHONY: all configure program build run test bench clean deps fuzz fuzz-deps

all: build

deps:
	@command -v cmake >/dev/null 2>&1 && test -e /usr/include/gtest/gtest.h || \
	  (echo "installing build dependencies" && apt-get update -qq && \
	   apt-get install -y -qq cmake g++ libgtest-dev libgmock-dev >/dev/null)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

# The program alone: no test programs, no benchmarks.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target pluvo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: program
	cd examples && ../$(BUILD)/pluvo example.prj
	@echo "The example's results are in examples/out/: valley.sum (run summary and water"
	@echo "balance), valley.otl (outlet hydrograph), valley_flow.lnd and valley_depth.lnd"
	@echo "(channel discharge and depth datasets). docs/outputs.md tells how to open them;"
	@echo "docs/examples.md lists the other examples."

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/bench_overland
	$(BUILD)/bench/pluvo_bench
	$(BUILD)/bench/bench_vcatchment

FUZZ_TIME ?= 30
FUZZ_UBSAN ?= ON
fuzz-deps: deps
	@command -v clang++ >/dev/null 2>&1 && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
	  /usr/lib/llvm-*/lib/libomp.so >/dev/null 2>&1 || \
	  (echo "installing clang, libFuzzer and OpenMP for clang" && apt-get update -qq && \
	   apt-get install -y -qq clang libclang-rt-dev libomp-dev >/dev/null)

fuzz: fuzz-deps
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLUVO_FUZZ=ON -DPLUVO_FUZZ_UBSAN=$(FUZZ_UBSAN) -DPLUVO_TESTS=OFF -DPLUVO_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_TIME)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
