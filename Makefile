# Front door. `make demo` runs a real session; `make test` installs what is missing, builds every
# preset that matters and runs all tests.
SHELL := /bin/bash
JOBS ?= 2
PRESETS_NATIVE := linux linux-asan

# Compiles go through ccache when it is installed: a rerun of the tests, from this folder or from
# another clone of the project, compiles only what changed.
ifneq ($(shell command -v ccache),)
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: zorn install-zorn all deps build test test-linux test-asan test-tsan test-threads test-win32 test-win64 test-kernel \
        fuzz fuzz-long bench demo clean format package test-package screenshots

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)

test: deps test-linux test-asan test-threads test-kernel test-win32 test-win64 test-package fuzz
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

# The tests where two threads meet in the driver (a run and its stop), under ThreadSanitizer.
test-threads:
	cmake --preset linux-tsan >/dev/null
	cmake --build --preset linux-tsan -j $(JOBS) --target driver_host_session
	ctest --preset linux-tsan -R '^driver_host_session$$'

# The Linux stack on a real kernel under qemu: the virtual emulator as a USB disk on a dummy USB
# bus (FunctionFS gadget), found and driven by the CLI through usb-storage and sg.
test-kernel:
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS) --target zorn zorn-usb-front example_blinky
	scripts/test-kernel.sh build/linux

# Benchmarks: the 8051 core against ucsim, the cost of a running target on the host, and the
# source debugger's commands and time per line step.
bench:
	scripts/bench-sim.sh
	scripts/bench-run.sh
	scripts/bench-flash.sh
	scripts/bench-parse.sh
	scripts/bench-debug.sh

# The i686 build is the shipped one; its tests run under 32-bit wine. A machine whose kernel
# cannot execute 32-bit programs runs them in a qemu guest (a Debian kernel on this machine's
# root file system), see scripts/guest/win32-tests.sh.
test-win32:
	cmake --preset win32 -DZORN_BUILD_TESTS=ON >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	@if scripts/wine-session.sh can-run win32; then \
	    scripts/wine-session.sh run win32 ctest --preset win32; \
	else \
	    scripts/guest/win32-tests.sh; \
	fi

test-win64:
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)
	scripts/wine-session.sh run win64 ctest --preset win64

# dist/: the Keil zip (from the win32 build), the .deb (from the linux build) and SHA256SUMS.
package: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS) --target zorn zorn_package_files
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target ZornLink zorn
	scripts/package.sh

# The packages' contents, both Windows binaries and the installer round trip from the zip (under
# 64-bit wine with the x86_64 zorn.exe where 32-bit programs cannot run).
test-package: package
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS) --target zorn
	cmake --build --preset linux -j $(JOBS) --target example_blinky
	tests/package/check-package.sh

# A few seconds per target (CI).
fuzz:
	cmake --preset linux-fuzz >/dev/null
	cmake --build --preset linux-fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build/linux-fuzz

# Every target for MINUTES minutes each (not in CI): make fuzz-long MINUTES=10
MINUTES ?= 10
fuzz-long:
	cmake --preset linux-fuzz >/dev/null
	cmake --build --preset linux-fuzz -j $(JOBS)
	FUZZ_SECONDS=$$(( $(MINUTES) * 60 )) scripts/run-fuzzers.sh build/linux-fuzz

# Every option dialog of the DLL as a PNG in build/win64/screenshots (wine and Xvfb).
screenshots: deps
	scripts/screenshots.sh

# Only the zorn program (and the example programs when sdcc is there), with only what it needs.
CLI_BUILD := build/zorn
PREFIX ?= /usr/local
zorn:
	@bash scripts/install-deps.sh zorn
	cmake -S . -B $(CLI_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORN_CLI_ONLY=ON >/dev/null
	cmake --build $(CLI_BUILD) -j $(JOBS) --target zorn
	@echo "built $(CLI_BUILD)/tools/zorn/zorn (sudo make install-zorn installs it below $(PREFIX))"

install-zorn:
	cmake --build $(CLI_BUILD) -j $(JOBS) --target zorn zorn_package_files
	cmake --install $(CLI_BUILD) --component zorn --prefix $(PREFIX)

# The demo needs the zorn program and sdcc, nothing of the test tool chain.
demo:
	@bash scripts/install-deps.sh demo
	cmake -S . -B $(CLI_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORN_CLI_ONLY=ON >/dev/null
	scripts/demo.sh $(CLI_BUILD)

format:
	git ls-files '*.cpp' '*.hpp' '*.c' '*.h' | xargs clang-format -i

clean:
	rm -rf build dist
