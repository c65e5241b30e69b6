# make       sets up, builds everything
# make test  sets up, builds and runs every test
# make artwork  redraws res/ from the descriptions in tools/artwork, and build/artwork/sheet.png
BUILD ?= build
NATIVE := $(BUILD)/native
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DZAVRAN_WERROR=ON
endif

.PHONY: all setup native test artwork clean

all: native

setup:
	@bash scripts/setup

native: setup
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

test: all
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

artwork: setup
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS) --target artwork
	$(NATIVE)/tools/artwork/artwork --res res --sheet $(BUILD)/artwork/sheet.png

clean:
	rm -rf $(BUILD)
