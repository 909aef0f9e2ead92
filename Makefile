# Entry points. Each one installs what is missing (Debian 12, as root), configures and builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: check check-per-case clang-check build run bench bench-report fuzz-smoke sanitize deps clean

check:
	bash scripts/check.sh

# Every test case in its own process (build-per-case/): a case that passes only after another fails.
check-per-case:
	bash scripts/check.sh --per-case

# The libraries and the program built with clang too (build-clang/), as the fuzz build needs.
clang-check:
	bash scripts/clang-check.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

# The demonstration mode: built-in conversations, no server, no sign-in, data kept under the build
# folder. PELLUMO_DEMO_CHAT picks the data set (1 to 5; 2 when unset).
run: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS) --target tessavo
	mkdir -p -m 700 $(abspath $(BUILD))/demo-data
	PELLUMO_DEMO=1 PELLUMO_DEMO_CHAT=$${PELLUMO_DEMO_CHAT:-2} PELLUMO_DATA_DIR=$(abspath $(BUILD))/demo-data \
	  $(BUILD)/desktop/app/tessavo

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUMO_BUILD_TESTS=OFF -DPELLUMO_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@echo "benchmarks are in build-bench/bench/"

# Runs the benchmarks behind the everyday-speed goals once each: figure, goal, met or not.
bench-report: bench
	python3 scripts/bench-report.py build-bench/bench

fuzz-smoke:
	bash scripts/fuzz-smoke.sh

# Test programs built and run with AddressSanitizer and UBSan in build-asan (the controller's by
# default; SANITIZE_TESTS="prog1 prog2" picks others). Freed memory is overwritten, so that Qt's own
# code, which is not instrumented, also fails at once on a deleted object.
SANITIZE_TESTS ?= pellumo_app_controller_tests
empty :=
space := $(empty) $(empty)
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUMO_SANITIZE=ON -DPELLUMO_TEST_PER_PROGRAM=ON
	cmake --build build-asan -j $(JOBS) --target $(SANITIZE_TESTS)
	ASAN_OPTIONS=detect_leaks=0:max_free_fill_size=4096 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -R '^($(subst $(space),|,$(strip $(SANITIZE_TESTS))))$$'

deps:
	bash scripts/install-deps.sh

clean:
	rm -rf $(BUILD) build-per-case build-clang build-bench build-fuzz build-asan
