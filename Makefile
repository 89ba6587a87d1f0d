# Thin wrapper over CMake. `make` builds build/zelk; `make test` builds and
# runs the default test suite; the other targets are the longer suites, the
# sanitizer and fuzzing builds, benchmarks and installation.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
PORTABLE_BUILD ?= build-portable
JOBS ?= $(shell nproc)
# Empty: the prefix CMake was configured with (CMAKE_INSTALL_PREFIX, /usr/local by default).
PREFIX ?=
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 20
# Debian's python3, with python3-venv, python3-setuptools, python3-wheel and
# python3-dev, for the Python package.
PYTHON ?= /usr/bin/python3
PYTHON_VENV ?= $(BUILD)/python-venv

.PHONY: all test test-large test-huge test-sanitize test-tsan test-portable windows test-windows \
	test-python fuzz fuzz-smoke bench install clean

# $(call run_tests,BUILD_DIR,CTEST_OPTIONS): runs the tests, then names the
# Debian packages that skipped tests need.
define run_tests
ctest --test-dir $(1) --output-on-failure $(2)
@bash tests/skipped_tests.sh $(1)
endef

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: all
	$(call run_tests,$(BUILD),-j $(JOBS) -LE 'large|huge')

test-large: all
	$(call run_tests,$(BUILD),-j $(JOBS) -L large)

test-huge: all
	$(call run_tests,$(BUILD),-L huge)

test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(call run_tests,$(SANITIZE_BUILD),-j $(JOBS) -LE 'large|huge')

# The threading tests under ThreadSanitizer.
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE_THREADS=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

# The Python package installed as a user installs it, into a fresh virtual
# environment where pip builds the codec, then its tests.
test-python:
	rm -rf $(PYTHON_VENV)
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON_VENV)/bin/pip install --no-build-isolation \
	  --no-index ./python
	cd $(PYTHON_VENV) && bin/python $(CURDIR)/python/tests/run.py

# The default suite built with only portable POSIX calls, as other POSIX
# systems build it.
test-portable:
	cmake -S . -B $(PORTABLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELK_PORTABLE_POSIX=ON >/dev/null
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	$(call run_tests,$(PORTABLE_BUILD),-j $(JOBS) -LE 'large|huge')

# Windows, cross-compiled with MinGW-w64: build-windows/zelk.exe (static, it
# needs no DLL) and the library; test-windows runs the suite under wine.
WINDOWS_CONFIGURE = cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZELK_BENCH=OFF >/dev/null
windows:
	$(WINDOWS_CONFIGURE)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zelk zelkcodec

test-windows:
	$(WINDOWS_CONFIGURE)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	WINEDEBUG=-all $(call run_tests,$(WINDOWS_BUILD),-j $(JOBS) -LE 'large|huge')

fuzz:
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke:
	fuzz/run.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)

bench:
	bench/run.sh $(BUILD)

install: all
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(PORTABLE_BUILD)
