# Front door. `make demo` runs a real session; `make test` installs what is missing, builds every
# preset that matters and runs all tests.
SHELL := /bin/bash
JOBS ?= 2
PRESETS_NATIVE := linux linux-asan

.PHONY: all deps build test test-linux test-asan test-tsan test-win32 fuzz demo clean format

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)

test: deps test-linux test-asan test-win32 fuzz
	@echo "make test: all presets passed"

test-linux:
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)
	ctest --preset linux -j $(JOBS)

test-asan:
	cmake --preset linux-asan >/dev/null
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux-asan -j $(JOBS)

test-tsan:
	cmake --preset linux-tsan >/dev/null
	cmake --build --preset linux-tsan -j $(JOBS)
	ctest --preset linux-tsan -j $(JOBS)

test-win32:
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	scripts/wine-session.sh start
	ctest --preset win32; status=$$?; scripts/wine-session.sh stop; exit $$status

fuzz:
	cmake --preset linux-fuzz >/dev/null
	cmake --build --preset linux-fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build/linux-fuzz

demo: build
	scripts/demo.sh build/linux

format:
	git ls-files '*.cpp' '*.hpp' '*.c' '*.h' | xargs clang-format -i

clean:
	rm -rf build
