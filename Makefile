# Front end for the CMake build. `make test` and `make run` install what is
# missing first (scripts/install-deps.sh), so both work on a fresh machine.

JOBS       ?= $(shell nproc)
BUILD      := build
ASAN_BUILD := build-asan
WIN_BUILD  := build-win32
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
CTEST_FLAGS := --output-on-failure -j $(JOBS)

.PHONY: all deps build test run bench fuzz asan win32 clean

all: build

deps:
	@bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test: native, again under ASan and UBSan, Plovex.exe and its tests
# under Wine, and a bounded fuzzing run.
test: deps
	$(MAKE) build
	cd $(BUILD) && ctest $(CTEST_FLAGS)
	$(MAKE) asan
	cd $(ASAN_BUILD) && ctest $(CTEST_FLAGS)
	$(MAKE) win32
	$(MAKE) fuzz

asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOVEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Plovex.exe, cross-built, and its tests under Wine; they run the images
# and the image compiler of the native build.
win32: build
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DPLOVEX_NATIVE_BUILD=$(CURDIR)/$(BUILD)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && ctest $(CTEST_FLAGS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVEX_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The kernel image (smalltalk/, built by plovex-build) shows its
# demonstration when it is given no option.
run: deps build
	$(BUILD)/plovex $(BUILD)/images/kernel.image

bench: deps build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) $(FUZZ_BUILD)
