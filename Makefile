# The two everyday commands:
#   make demo   set everything up, run tausens -s -S on GRI-Mech 3.0 (H2/air, 1200 K, 1 atm)
#               and draw its figures
#   make test   set everything up, then build and run the whole test suite
#   make sweep-demo  a sweep of GRI-Mech 3.0 CH4/air over T0 and P (tausens-sweep) on 4 cores
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BENCH_ARGS ?=
DEMO_ARGS ?= -T 1200.0 -P 1.0 -m gri30.yaml -c H2:1.0,N2:3.76,O2:1.0 -t 1e-03 -s -S

SWEEP_CORES ?= 4

.PHONY: all bootstrap build demo sweep-demo test bench wheel clean

all: build

bootstrap:
	@deps/bootstrap.sh

# Where the bootstrap caches Cantera's C++ library (asked only after it ran).
CANTERA_PREFIX = $(shell deps/bootstrap.sh --prefix)
CMAKE_CONFIGURE = cmake -S . -G Ninja -DCANTERA_PREFIX=$(CANTERA_PREFIX)

build: bootstrap
	@$(CMAKE_CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Runs in a scratch directory so that the output files stay out of the checkout.
demo: build
	@mkdir -p $(BUILD)/demo
	@cd $(BUILD)/demo && ../tausens $(DEMO_ARGS)
	@echo "(output files in $(BUILD)/demo)"
	@tools/tausens-plot $(BUILD)/demo
	@echo "(figures in $(BUILD)/demo: the .svg and .png files listed above)"

sweep-demo: build
	@tools/tausens-sweep tools/sweep-demo.yaml --cores $(SWEEP_CORES) --tausens $(BUILD)/tausens \
	  --output $(BUILD)/sweep-demo
	@echo "(sweep.csv, cases/ and figures in $(BUILD)/sweep-demo)"

# The suite runs twice: on the release build, then on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails a test).
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(CMAKE_CONFIGURE) -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAUSENS_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=99 ctest --output-on-failure -j $(JOBS)

# Figures side by side with Cantera's Python package and brute force, then the
# ratios against their targets; BENCH_ARGS="--old OLD/tausens" adds peak memory
# against an older build, "--quick" skips brute force.
bench: build
	@bench/run.sh $(BUILD) $(BENCH_ARGS)

# The wheel of the Python package (python/), Cantera's C++ library linked in, repaired so that
# pip install is the whole installation: dist/tausens-<version>-<python>-manylinux_*.whl, with
# the shared libraries it needs beyond the C and C++ run time and their licences inside.
WHEEL_BUILD = build-wheel
wheel: bootstrap
	@rm -rf $(WHEEL_BUILD)/plain && rm -f dist/tausens-*.whl
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) python3 -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps \
	  ./python -w $(WHEEL_BUILD)/plain
	@python3 python/repair_wheel.py $(WHEEL_BUILD)/plain/tausens-*.whl dist

clean:
	rm -rf $(BUILD)
