# Thin wrapper around CMake; see README.md.
BUILD     ?= build
SAN_BUILD ?= build-sanitize
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test demo demo-pg sanitize bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

# The same main job with the content-management store on PostgreSQL.
demo-pg: build
	@scripts/demo --postgres $(BUILD)

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each benchmark program writes its JSON results to $(BUILD)/bench-results/;
# one summary table of every headline figure follows. BENCH_ARGS go to every
# program (e.g. BENCH_ARGS=--benchmark_min_time=0.2).
BENCH_ARGS ?=
bench: build
	@mkdir -p $(BUILD)/bench-results && rm -f $(BUILD)/bench-results/*.json
	@status=0; for b in $(BUILD)/bin/bench_*; do echo "== $$b"; \
	  $$b --benchmark_out=$(BUILD)/bench-results/$$(basename $$b).json --benchmark_out_format=json $(BENCH_ARGS) || status=1; \
	done; echo; echo "== summary"; scripts/bench-summary $(BUILD)/bench-results/*.json; exit $$status

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
