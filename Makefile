# The two commands of the README:
#   make run   builds and starts the backend on its embedded defaults (port 21820, SQLite files here)
#   make test  installs what the tests need, builds, and runs the whole test suite
# Other targets: build, sanitize (the sanitizer suite), bench.
JOBS ?= $(shell nproc)
PRESET ?= debug

.PHONY: deps build run test release bench clean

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

bench: release
	bash bench/startup_health.sh

clean:
	rm -rf build
