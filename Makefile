# Entry points: `make demo` and `make test` install what is missing, build and run.
# Builds go through the CMake presets (CMakePresets.json): release in build/, asan in
# build-asan/, fuzz in build-fuzz/.
JOBS ?= $(shell nproc)
PYTHON := /usr/bin/python3
TEST_STEPS := test-release test-asan test-pip

.PHONY: setup build demo test $(TEST_STEPS) bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

demo: build
	PYTHONPATH=build/python $(PYTHON) examples/demo.py

# Each step prints its own summary; the first step that fails ends the run and is named.
test: setup
	@for step in $(TEST_STEPS); do \
	  echo "==> make $$step"; \
	  $(MAKE) --no-print-directory $$step || { echo "==> make test: step $$step failed" >&2; exit 1; }; \
	done

# The C++ tests, pytest and the fuzz corpus replays on the Release build.
test-release: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

# The same suite under AddressSanitizer and UBSan (pytest with the runtime preloaded).
test-asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# pytest against the module that `pip install .` builds, in a fresh virtual environment.
# The round trips are judged by the release build's oracle library.
test-pip: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target zelto_oracle_shared
	ZELTO_ORACLE_LIB=$(CURDIR)/build/python/libzelto_oracle.so \
	  bash scripts/check_pip_install.sh $(CURDIR) $(CURDIR)/build/pip-install

# `make bench SIZE=5` for a quick run; BENCH_ARGS passes further options to bench/run.py.
bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target _zelto_codec zelto_bench zelto_zstd_stage_bench
	PYTHONPATH=build-bench/python $(PYTHON) bench/run.py --cpp-bench build-bench/zelto_bench \
	  --stage-bench build-bench/zelto_zstd_stage_bench $(if $(SIZE),--size $(SIZE)) $(BENCH_ARGS)

clean:
	rm -rf build build-asan build-fuzz build-bench
