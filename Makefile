# Front door: `make run [FILE=...]` builds and starts the viewer, `make test` builds and runs the tests.
# Both install the Debian packages the project needs when they are missing.
BUILD ?= build
JOBS ?= $(shell nproc)
FILE ?= $(CURDIR)/samples/sample.pdf

.PHONY: deps configure build viewer run test bench clean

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

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
