# tarnik — build, run and test. The README leads with scripts/run and scripts/test, which install
# the Debian packages first and then call the targets here.

BUILD      ?= build
NATIVE     := $(BUILD)/native
FUZZ_BUILD := $(BUILD)/fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 10

.PHONY: all native run test test-native bench fuzz fuzz-smoke clean

all: native

$(NATIVE)/CMakeCache.txt:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release

native: $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

run: native
	$(NATIVE)/tools/tarnik-cli view --lat 45.9833 --lon 7.7846 --height 3089 --az 265 --focal 28 --width 6000 --height-px 4000

test: test-native fuzz-smoke

test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

bench: native
	$(NATIVE)/bench/tarnik-bench

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIK_FUZZ=ON -DTARNIK_DESKTOP=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-all

# Each fuzz target for FUZZ_SECONDS (make fuzz) or FUZZ_SMOKE_SECONDS (part of make test).
fuzz: fuzz-build
	scripts/fuzz $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZ_BUILD)/fuzz $(FUZZ_SMOKE_SECONDS)

clean:
	rm -rf $(BUILD) dist
