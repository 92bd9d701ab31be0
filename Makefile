# The two commands of the README:
#   make run   builds and starts the desktop application (the shell starts the backend on its
#              embedded defaults); without a display it says so and starts the backend alone
#   make test  installs what the tests need, builds, and runs the whole test suite
# Other targets: backend (the backend alone, port 21820, SQLite files here), build, package (the
# Debian package of a release build), sanitize (the sanitizer suite), asan and tsan (its two test
# runs), fuzz (a longer fuzz run), bench.
JOBS ?= $(shell nproc)
PRESET ?= debug
# Seconds each fuzz target runs: `make fuzz` for a longer run, the sanitizer suite for a short one.
FUZZ_SECONDS ?= 60
SMOKE_FUZZ_SECONDS ?= 5

.PHONY: deps build run backend test release release-backend package sanitize asan tsan fuzz bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build build/$(PRESET) -j$(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j$(JOBS) --target vorn vorn-desktop

release-backend: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j$(JOBS) --target vorn

run: release
	bash scripts/run-desktop.sh build/release

backend: release-backend
	./build/release/cmd/vorn/vorn

# vorn_<version>_<arch>.deb in build/release/packages/
package: release
	cd build/release && cpack

# CTEST_ARGS: further ctest options (CI passes "--repeat until-pass:2", so that a screen test a
# loaded machine made miss once runs again; one that fails twice fails the run).
test: build
	ctest --preset $(PRESET) -j$(JOBS) $(CTEST_ARGS)

# The sanitizer suite: every test under AddressSanitizer+UBSan (LeakSanitizer on), the tests
# labelled "concurrent" under ThreadSanitizer, and each fuzz target for a few seconds.
sanitize: asan tsan
	bash scripts/run_fuzzers.sh build/asan $(SMOKE_FUZZ_SECONDS)

# Stacks of 64 MiB for the programs under test: AddressSanitizer's frames are about three times
# larger, and deep inputs (the parsers' own nesting bounds) need more than 8 MiB then.
asan: deps
	cmake --preset asan >/dev/null
	cmake --build build/asan -j$(JOBS)
	ulimit -s 65536 && ctest --preset asan -j$(JOBS)

# The tests labelled "concurrent" (the HTTP server, the STOMP server and its sessions, the
# notification service and destinations, the channel, the broker statistics and their scheduler,
# the database connection, the logger, the backend under hostile clients) under ThreadSanitizer; a report fails the run. Modules name their
# concurrent test files with CONCURRENT (cmake/VornModules.cmake).
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j$(JOBS)
	ctest --preset tsan -j$(JOBS)

# make fuzz FUZZ_SECONDS=600: every fuzz target for that long, new inputs kept in build/asan/fuzz/.
fuzz: deps
	cmake --preset asan >/dev/null
	cmake --build build/asan -j$(JOBS) --target fuzzers
	bash scripts/run_fuzzers.sh build/asan $(FUZZ_SECONDS)

# Every benchmark under bench/, then one table of their figures beside their references.
bench: release-backend
	cmake --build build/release -j$(JOBS) --target stomp_fanout kafka_test_broker
	bash bench/all.sh build/release

clean:
	rm -rf build
