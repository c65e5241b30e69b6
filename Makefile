# make       sets up, builds everything, renders build/panel.png and build/take_off.webp
# make test  sets up, builds and runs every test
# make dist  builds the release archive, build/dist/zavran-VERSION-win32.zip, and the source archive
# make artwork  redraws res/ from the descriptions in tools/artwork, and build/artwork/sheet.png
# make fuzz  runs each fuzz harness for FUZZ_SECONDS (tests/fuzz/README.md)
# make install  installs gaugepanel, its module, manual page and completion below PREFIX (DESTDIR)
BUILD ?= build
NATIVE := $(BUILD)/native
WIN32 := $(BUILD)/win32
# The 32-bit Wine prefix the tests run the Windows build in (scripts/wine-prefix).
WINE_PREFIX := $(BUILD)/wine
# The release archives (scripts/dist).
DIST := $(BUILD)/dist
# Compile jobs: one a core, bounded by the memory available (scripts/jobs);
# JOBS=N on the command line sets another. Worked out once, when not given.
ifeq ($(origin JOBS),undefined)
JOBS := $(shell bash scripts/jobs)
endif
# The panel, the module and the tests under the address and undefined-behaviour
# sanitizers, with the fuzz harnesses (clang); and the tree make fuzz runs them in.
SANITIZE := $(BUILD)/sanitize
FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
# Where make install puts gaugepanel and what goes with it; DESTDIR stages it below a folder.
PREFIX ?= /usr/local
DESTDIR ?=
SANITIZE_FLAGS := -DCMAKE_CXX_COMPILER=clang++ -DZAVRAN_SANITIZE=ON
CMAKE_FLAGS ?=
# CI's warnings are errors; kept apart from CMAKE_FLAGS so that flags given on
# make's command line add to it rather than replace it.
ZAVRAN_CMAKE_FLAGS = $(CMAKE_FLAGS)
ifeq ($(CI),true)
ZAVRAN_CMAKE_FLAGS += -DZAVRAN_WERROR=ON
endif

.PHONY: format-check all setup native win32 picture animation dist sanitize test fuzz artwork install clean

all: native win32 picture animation

setup:
	@bash scripts/setup

native: setup
	cmake -S . -B $(NATIVE) $(ZAVRAN_CMAKE_FLAGS) \
	  -DZAVRAN_WIN32_DIR=$(abspath $(WIN32)) -DZAVRAN_WINEPREFIX=$(abspath $(WINE_PREFIX)) \
	  -DZAVRAN_DIST_DIR=$(abspath $(DIST)) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

# The Windows build: ZAVRAN.gau as users install it, and gaugepanel.exe.
win32: setup
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/toolchain-i686-mingw32.cmake) \
	  $(ZAVRAN_CMAKE_FLAGS) >/dev/null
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

# The release a simmer downloads: the DLL, gaugepanel.exe, README.txt, the panel
# lines to paste, VERSION and SHA256SUMS, the same bytes every build; and the
# source archive beside it (git archive).
dist: native win32
	cmake --build $(NATIVE) --target dist

sanitize: setup
	cmake -S . -B $(SANITIZE) $(ZAVRAN_CMAKE_FLAGS) $(SANITIZE_FLAGS) >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)

# Every tracked C++ file laid out as .clang-format says (scripts/format-check --fix mends them).
format-check: setup
	bash scripts/format-check

# The Wine prefix is made once before the tests; its server is stopped after them.
# The sanitizer build's tests (each fuzz harness once over its seed corpus among
# them) run after the others.
test: all dist sanitize format-check
	bash scripts/wine-prefix init $(WINE_PREFIX)
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS); \
	  status=$$?; cd $(CURDIR) && bash scripts/wine-prefix stop $(WINE_PREFIX); exit $$status
	cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

fuzz: setup
	cmake -S . -B $(FUZZ) $(ZAVRAN_CMAKE_FLAGS) $(SANITIZE_FLAGS) -DZAVRAN_FUZZ_COVERAGE=ON >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	bash tests/fuzz/run $(FUZZ) $(FUZZ_SECONDS)

artwork: setup
	cmake -S . -B $(NATIVE) $(ZAVRAN_CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS) --target artwork
	$(NATIVE)/tools/artwork/artwork --res res --sheet $(BUILD)/artwork/sheet.png

# gaugepanel in PREFIX/bin, its module in PREFIX/lib/zavran (where it looks for it),
# its manual page in PREFIX/share/man/man1 and its bash completion in
# PREFIX/share/bash-completion/completions.
install: native
	DESTDIR=$(if $(DESTDIR),$(abspath $(DESTDIR))) cmake --install $(NATIVE) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
