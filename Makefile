# make        build the Release binary build/torvex
# make run    build it and start the dialogue in work/ (git-ignored)
# make test   install the test oracles if missing, build everything, run ctest
# make bench  build the benchmarks into build-bench/
# make sanitize  run the suite under address and undefined-behaviour sanitizers
# make tsan   run the suite under the thread sanitizer
# make fuzz   build the libFuzzer targets (clang) and run each FUZZ_SECONDS
JOBS ?= $(shell nproc)

.PHONY: all build build-deps run test deps bench sanitize tsan tsan-deps fuzz clean
all: build

build: build-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build --target torvex -j $(JOBS)

run: build
	mkdir -p work
	cd work && ../build/torvex

# Libraries the build needs (CLI11, nlohmann-json, xxHash, oneTBB; OpenMP
# comes with g++, libomp-dev is its runtime for clang, which the fuzz
# targets and the thread sanitizer build use) and the tests' oracles (GMP,
# MPFR), installed from Debian's packages when missing.
BUILD_PACKAGES = libcli11-dev nlohmann-json3-dev libxxhash-dev libtbb-dev libomp-dev
TEST_PACKAGES = libgmp-dev libmpfr-dev libgtest-dev
# The benchmarks' harness and their peers (Arb, over FLINT, for the constants).
BENCH_PACKAGES = libbenchmark-dev libflint-arb-dev libflint-dev
# A fresh machine may have no package lists yet: fetch them once when an install fails.
APT_INSTALL = install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$$@" >/dev/null || { apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$$@" >/dev/null; }; }; install
build-deps:
	@missing=""; for p in $(BUILD_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(APT_INSTALL) $$missing; fi

deps: build-deps
	@missing=""; for p in $(TEST_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(APT_INSTALL) $$missing; fi

test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

bench: deps
	@missing=""; for p in $(BENCH_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(APT_INSTALL) $$missing; fi
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)

# Undefined behaviour ends the program there, so that a test sees it; the
# leak checker looks at the program, not at numbers the unit tests keep.
sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan_suppressions.txt ctest --output-on-failure -j $(JOBS)

# The suite under ThreadSanitizer, built by clang with LLVM's OpenMP runtime
# as the scheduler; Archer hands the runtime's synchronisation to the
# sanitizer, and the runtime's own locks are not ours to check. A failed
# allocation returns null, as without the sanitizer; the two runs
# under an address-space limit are left out: the sanitizer's shadow memory
# alone exceeds it. TSAN_CTEST takes further ctest arguments (CI leaves out
# the slow hardening runs).
TSAN_CTEST ?= -E 'MemoryTheProcessCannotHaveIsRefused|MemoryTheMachineCannotGive'
TSAN_PACKAGES = clang libomp-dev
tsan-deps: deps
	@missing=""; for p in $(TSAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(APT_INSTALL) $$missing; fi

tsan: tsan-deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTORVEX_TSAN=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:allocator_may_return_null=1:suppressions=$(CURDIR)/tests/tsan_suppressions.txt \
	  OMP_TOOL_LIBRARIES=$$(dirname $$(ldd torvex | awk '/libomp/ {print $$3}'))/libarcher.so \
	  ctest --output-on-failure -j $(JOBS) $(TSAN_CTEST)

# Each target runs in a scratch folder of its own, so every path it gets is
# absolute; the corpus grows in build-fuzz/corpus, crashes go to build-fuzz/artifacts.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = decompressor resume
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTORVEX_FUZZ=ON -DTORVEX_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) $(addprefix --target ,$(addsuffix _fuzz,$(FUZZ_TARGETS)))
	mkdir -p build-fuzz/artifacts $(addprefix build-fuzz/corpus/,$(FUZZ_TARGETS))
	set -e; for t in $(FUZZ_TARGETS); do \
	  build-fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -close_fd_mask=1 \
	    -artifact_prefix=$(CURDIR)/build-fuzz/artifacts/$$t- $(CURDIR)/build-fuzz/corpus/$$t $(CURDIR)/fuzz/seeds/$$t; \
	done

clean:
	rm -rf build build-bench build-sanitize build-tsan build-fuzz
