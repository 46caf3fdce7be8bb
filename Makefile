# The two commands of the README, and the benchmarks. Each installs what is missing first.
.PHONY: run test bench deps build-dev build-test

deps:
	@scripts/install-deps

build-dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test

# Starts the application against the local test service (under Xvfb when there is no display).
run: build-dev
	@scripts/run-app build/dev

# Every C++ and TypeScript test, the real-peer tests and the real-window smoke tests.
test: build-test
	@ctest --preset test

bench: build-test
	@scripts/run-benchmarks build/test
