# Entry points for a fresh Debian 12 machine; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run test asan bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARQ_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program and runs it on the sample wiki in examples/.
run: build
	./scripts/run-example.sh $(BUILD)/lumarq-cli

# Builds everything and runs every unit and end-to-end test.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UBSan.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DLUMARQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench: build
	./bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan
