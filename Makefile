# make       sets up, builds everything, renders build/panel.png and build/take_off.webp
# make test  sets up, builds and runs every test
# make artwork  redraws res/ from the descriptions in tools/artwork, and build/artwork/sheet.png
BUILD ?= build
NATIVE := $(BUILD)/native
WIN32 := $(BUILD)/win32
# The 32-bit Wine prefix the tests run the Windows build in (scripts/wine-prefix).
WINE_PREFIX := $(BUILD)/wine
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DZAVRAN_WERROR=ON
endif

.PHONY: all setup native win32 picture animation test artwork clean

all: native win32 picture animation

setup:
	@bash scripts/setup

native: setup
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) \
	  -DZAVRAN_WIN32_DIR=$(abspath $(WIN32)) -DZAVRAN_WINEPREFIX=$(abspath $(WINE_PREFIX)) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

# The Windows build: ZAVRAN.gau as users install it, and gaugepanel.exe.
win32: setup
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/toolchain-i686-mingw32.cmake) \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

# The example panel in its cruise state, the picture the README shows.
picture: native
	$(NATIVE)/gaugepanel render --panel examples/panel.cfg --script examples/cruise.scenario -o $(BUILD)/panel.png

# The example panel's take-off, the animation the README shows: 1.5 pixels a
# millimetre and nine frames a second (one every 2 of the panel's 18 updates),
# about 0.7 MB of lossless WebP, made in a second or two.
animation: native
	$(NATIVE)/gaugepanel render --panel examples/panel.cfg --script examples/take_off.scenario \
	  --scale 1.5 --frames 217 --every 2 -o $(BUILD)/take_off.webp

# The Wine prefix is made once before the tests; its server is stopped after them.
test: all
	bash scripts/wine-prefix init $(WINE_PREFIX)
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS); \
	  status=$$?; cd $(CURDIR) && bash scripts/wine-prefix stop $(WINE_PREFIX); exit $$status

artwork: setup
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS) --target artwork
	$(NATIVE)/tools/artwork/artwork --res res --sheet $(BUILD)/artwork/sheet.png

clean:
	rm -rf $(BUILD)
