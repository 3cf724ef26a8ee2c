# Front door: `make run [FILE=...]` builds and starts the viewer, `make test` builds and runs the tests.
# Both install the Debian packages the project needs when they are missing. `make asan` builds everything
# with the address and undefined-behaviour sanitizers in a folder of its own and runs the tests there.
# `make fuzz` runs every fuzz entry for FUZZ_SECONDS each in a libFuzzer build of its own (FUZZ_MERGE=1
# keeps new inputs).
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_MERGE ?= 0
JOBS ?= $(shell nproc)
FILE ?= $(CURDIR)/samples/sample.pdf

.PHONY: deps configure build viewer run test asan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The viewer alone: no tests, no benchmarks.
viewer: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quillon

run: viewer
	$(BUILD)/src/viewer/quillon -i "$(FILE)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bash bench/run.sh $(BUILD)

fuzz:
	@bash scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_LIBFUZZER=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_entries
	@MERGE=$(FUZZ_MERGE) bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
