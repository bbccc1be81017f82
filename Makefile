# Entry points: `make demo` and `make test` install what is missing, build (Release) and run.
BUILD ?= build
JOBS ?= $(shell nproc)
PYTHON := /usr/bin/python3

.PHONY: setup build demo test bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	PYTHONPATH=$(BUILD)/python $(PYTHON) examples/demo.py

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make bench SIZE=5` for a quick run; BENCH_ARGS passes further options to bench/run.py.
bench: setup
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target _zelto_codec zelto_bench
	PYTHONPATH=$(BUILD)-bench/python $(PYTHON) bench/run.py --cpp-bench $(BUILD)-bench/zelto_bench \
	  $(if $(SIZE),--size $(SIZE)) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench
