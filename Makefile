# The two commands of the README, and the benchmarks. Each installs what is missing first.
.PHONY: run test bench deps build-dev build-run build-test build-fuzz build-release

deps:
	@scripts/install-deps

build-dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

# Only what the app needs to run (the fl_run_app target), not the tests and tools.
build-run: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target fl_run_app

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test

build-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

# The release program and the web bundle it embeds, with warnings as errors; the test build's
# release_build_hosts test checks their hosts. Tests are not part of the release build.
build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target ferrylane-desktop

# Starts the application against the local test service (under Xvfb when there is no display).
run: build-run
	@scripts/run-app build/dev

# Every C++ and TypeScript test, the real-peer tests and the real-window smoke tests, the check of
# the release build, then each fuzz target for a bounded time.
test: build-test build-fuzz build-release
	@ctest --preset test
	@ctest --preset fuzz

# The benchmarks, and the fuzz targets for longer.
bench: build-test build-fuzz
	@scripts/run-benchmarks build/test
	@FL_FUZZ_SECONDS=300 ctest --preset fuzz
