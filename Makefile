# Entry points for a fresh Debian 12 machine; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FORMAT_FILES = $(shell git ls-files '*.h' '*.cpp')

.PHONY: deps configure program build run test asan bench format format-check clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARQ_WERROR=ON $(CMAKE_FLAGS) >/dev/null

# The program and the modules it loads on demand, nothing else.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target lumarq_program

# Everything: the program, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program and runs it on the sample wiki in examples/.
run: program
	./scripts/run-example.sh $(BUILD)/lumarq-cli

# Builds everything and runs every unit and end-to-end test.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UBSan.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DLUMARQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench: build
	./bench/run.sh $(BUILD)

# Rewrites every tracked source file in the house style (.clang-format).
format:
	clang-format -i $(FORMAT_FILES)

# Fails when a tracked source file is not in the house style.
format-check: deps
	@clang-format --dry-run --Werror $(FORMAT_FILES) && echo "format-check: ok"

clean:
	rm -rf $(BUILD) build-asan
