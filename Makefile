# make       sets up, builds everything
# make test  sets up, builds and runs every test
BUILD ?= build
NATIVE := $(BUILD)/native
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DZAVRAN_WERROR=ON
endif

.PHONY: all setup native test clean

all: native

setup:
	@bash scripts/setup

native: setup
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

test: all
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
