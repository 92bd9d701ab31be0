# The two commands of the README:
#   make run   builds and starts the backend on its embedded defaults (port 21820, SQLite files here)
#   make test  installs what the tests need, builds, and runs the whole test suite
# Other targets: build, sanitize (the sanitizer suite), tsan (the live channel under
# ThreadSanitizer), bench.
JOBS ?= $(shell nproc)
PRESET ?= debug

.PHONY: deps build run test release bench tsan clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build build/$(PRESET) -j$(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build build/release -j$(JOBS) --target vorn

run: release
	./build/release/cmd/vorn/vorn

test: build
	ctest --preset $(PRESET) -j$(JOBS)

# The STOMP server, its notification destinations and the channel they share, built with
# ThreadSanitizer; a report fails the run.
TSAN_TESTS = vorn_websocket_tests vorn_core_tests vorn_platform_tests
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build build/tsan -j$(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j$(JOBS) --output-on-failure \
	  -R 'Stomp|Notification|Frame|Handshake|Encode|Split|Chan'

bench: release
	cmake --build build/release -j$(JOBS) --target stomp_fanout
	bash bench/startup_health.sh
	bash bench/stomp_fanout.sh

clean:
	rm -rf build
