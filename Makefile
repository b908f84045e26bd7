# tarnik — build, run and test. The README leads with scripts/run and scripts/test, which install
# the Debian packages first and then call the targets here.

BUILD      ?= build
NATIVE     := $(BUILD)/native
FUZZ_BUILD := $(BUILD)/fuzz
WASM       := $(BUILD)/wasm
WASM_DEPS  := $(BUILD)/wasm-deps
DIST       := dist
PORT       ?= 8080
# Emscripten's JavaScript optimizer needs Debian's node modules (acorn).
EM_ENV     := NODE_PATH=/usr/share/nodejs
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 10

.PHONY: all native run test test-native bench module-size fuzz fuzz-smoke clean wasm-deps wasm web serve test-web
.PHONY: desktop test-desktop install
PREFIX     ?= /usr/local

all: native

$(NATIVE)/CMakeCache.txt:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release

native: $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

# The desktop window when there is a display to open it on, else the page on 127.0.0.1.
run:
ifneq ($(DISPLAY)$(WAYLAND_DISPLAY),)
	$(MAKE) desktop
	$(NATIVE)/desktop/tarnik
else
	@echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): serving the page on http://127.0.0.1:$(PORT)/ instead of opening the window"
	$(MAKE) serve
endif

test: test-native fuzz-smoke test-web
test: test-desktop

test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

# The core's benchmarks, then the page's figures in headless Chromium: start-up (navigation to
# the hill-database line, median of 10 fresh loads), a canvas redraw, a 12-megapixel photo drop,
# the module's size, a compass-drag step, the Azimuth slider at 60 input events per second, a
# marker drop with 10 markers, a hover move over 200 dots, the horizon over 35 elevation tiles,
# 20,000 fetched summits joined to the shipped list, a terrain fetch of 35 cells from a local
# tile server, from the click to the drawn skyline, the export of a 12-megapixel photo and the
# alignment of a 12-megapixel photo to the terrain, from the click to the drawn result. Last, the
# desktop window's start-up under Xvfb (median of 10 starts) against a bare WebKitGTK window with
# a one-line page.
bench: native desktop
	$(NATIVE)/bench/tarnik-bench
	cd tests/web && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund; } && \
	  node measure-startup.js 10 && node measure-canvas.js && node measure-panel.js && \
	  node measure-markers.js && node measure-terrain.js && node measure-peaks.js && \
	  node measure-fetch.js && node measure-export.js && node measure-align.js
	cmake --build $(NATIVE) -j $(JOBS) --target one_line_window
	tests/desktop/measure-startup.sh $(NATIVE)/desktop/tarnik_desktop_probe \
	  $(NATIVE)/tests/desktop/one_line_window $(NATIVE)/tests/desktop/close_window 10

# Where the page module's bytes go: sections, libraries, source files and the largest functions,
# from a link that keeps the functions' names (wabt's wasm-objdump). Link-time optimisation merges
# every object into one, so the breakdown comes from a build without it, beside the shipped size.
WASM_SIZES := $(BUILD)/wasm-sizes
module-size: wasm
	@echo "shipped module (link-time optimised): $$(stat -c %s $(WASM)/interface/tarnik_bg.wasm) bytes"
	[ -f $(WASM_SIZES)/CMakeCache.txt ] || $(EM_ENV) emcmake cmake -S . -B $(WASM_SIZES) -DCMAKE_BUILD_TYPE=Release \
	  -DTARNIK_WASM_DEPS=$(abspath $(WASM_DEPS)) -DTARNIK_WASM_LTO=OFF
	$(EM_ENV) cmake --build $(WASM_SIZES) -j $(JOBS) --target tarnik
	scripts/module-size $(WASM_SIZES)

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIK_FUZZ=ON -DTARNIK_DESKTOP=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-all

# Each fuzz target for FUZZ_SECONDS (make fuzz) or FUZZ_SMOKE_SECONDS (part of make test).
fuzz: fuzz-build
	scripts/fuzz $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZ_BUILD)/fuzz $(FUZZ_SMOKE_SECONDS)

# The page: zlib, expat, libexif and libjpeg-turbo for WebAssembly (built once from Debian's
# sources), the module and its glue, the image encoders' module fetched at the first image export,
# and the static files, all placed in dist/ (which the desktop shell embeds).
wasm-deps:
	scripts/build-wasm-deps $(WASM_DEPS)

$(WASM)/CMakeCache.txt:
	$(EM_ENV) emcmake cmake -S . -B $(WASM) -DCMAKE_BUILD_TYPE=Release -DTARNIK_WASM_DEPS=$(abspath $(WASM_DEPS))

# PROJECT_URL: the project's address, linked from the page's subtitle (none: plain text).
wasm: wasm-deps $(WASM)/CMakeCache.txt
	$(EM_ENV) cmake -S . -B $(WASM) -DTARNIK_PROJECT_URL="$(PROJECT_URL)" >/dev/null
	$(EM_ENV) cmake --build $(WASM) -j $(JOBS)

# dist/ holds exactly the page's files (the desktop shell embeds all of it); unchanged files keep
# their time stamps, so nothing downstream rebuilds for them.
PAGE_FILES := web/index.html web/style.css web/loader.js web/offline.js web/manifest.webmanifest \
              web/tarnik.dat.gz $(WASM)/interface/tarnik.js $(WASM)/interface/tarnik_bg.wasm \
              $(WASM)/interface/encoder/tarnik_encoder.js $(WASM)/interface/encoder/tarnik_encoder.wasm \
              desktop/icons/icon-192.png desktop/icons/icon-512.png
# The page's icons are the ones the desktop program draws.
FAVICON    := desktop/icons/icon-32.png

# Last, the service worker that keeps exactly these files for use offline (scripts/
# write-service-worker), versioned by their contents.
web: wasm
	mkdir -p $(DIST)
	install -C -m 644 $(PAGE_FILES) $(DIST)/
	install -C -m 644 $(FAVICON) $(DIST)/favicon.png
	find $(DIST) -mindepth 1 -maxdepth 1 $(foreach f,$(notdir $(PAGE_FILES)) favicon.png sw.js,! -name $(f)) -exec rm -rf {} +
	scripts/write-service-worker $(DIST) web/sw.js

serve: web
	cd $(DIST) && python3 -m http.server --bind 127.0.0.1 $(PORT)

# The marker tests compute the true image places of peaks with the native tarnik-cli.
test-web: web $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS) --target tarnik-cli
	scripts/test-web

# The desktop shell embeds dist/. Configuring again lets CMake see a page that make web has just
# built; the asset table follows every change of dist/ by itself.
desktop: web $(NATIVE)/CMakeCache.txt
	cmake -S . -B $(NATIVE)
	cmake --build $(NATIVE) -j $(JOBS) --target tarnik_desktop tarnik_desktop_probe close_window

# The menu entry and the AppStream metadata (with and without the project's address), the asset
# table of the built page and the program's options, then the window under Xvfb, twice (local
# storage must survive the restart), and fetching terrain from a tile server of the test's own on
# 127.0.0.1, started again with the server stopped (the terrain must come from the window's
# cache), and exports landing in the user's download directory; screenshots land in
# $(BUILD)/desktop-smoke.
test-desktop: desktop
	desktop-file-validate desktop/org.vormak.tarnik.desktop
	appstreamcli validate --no-net --strict $(NATIVE)/desktop/org.vormak.tarnik.metainfo.xml \
	  $(NATIVE)/desktop/with-address/org.vormak.tarnik.metainfo.xml
	cmake --build $(NATIVE) -j $(JOBS) --target asset_table_dist_tests desktop_command_line_tests
	cd $(NATIVE) && ctest --output-on-failure -R '^(asset_table_dist_tests|desktop_command_line)'
	tests/desktop/smoke.sh $(NATIVE)/desktop/tarnik_desktop_probe $(NATIVE)/tests/desktop/close_window $(BUILD)/desktop-smoke
	tests/desktop/fetch.sh $(NATIVE)/desktop/tarnik_desktop_probe $(NATIVE)/tests/desktop/close_window $(BUILD)/desktop-smoke
	tests/desktop/export.sh $(NATIVE)/desktop/tarnik_desktop_probe $(NATIVE)/tests/desktop/close_window $(BUILD)/desktop-smoke

install: desktop
	cmake --install $(NATIVE) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) dist
