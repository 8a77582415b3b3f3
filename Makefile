# The two set-up commands of the README: `make demo` and `make test`.
# The builds below are make's too: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell n=$$(nproc); [ $$n -gt 8 ] && n=8; echo $$n)
CMAKE_FLAGS ?=
# `make install PREFIX=... DESTDIR=...`: where the programs and manual pages go.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all demo test test-deps test-plain test-sanitize bench fuzz clean install package

all: build/mesh50txt

# The project's own builds treat warnings as errors (a plain cmake does not).
build/Makefile: CMakeLists.txt
	sh tools/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMESH_WERROR=ON $(CMAKE_FLAGS)

build/mesh50txt: build/Makefile FORCE
	cmake --build build -j $(JOBS)

build-sanitize/Makefile: CMakeLists.txt
	sh tools/install-deps.sh
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMESH_SANITIZE=ON -DMESH_WERROR=ON $(CMAKE_FLAGS)

test: test-plain test-sanitize

# What only the tests use (GDAL, strace, fusepy, the ja_JP.UTF-8 locale), once
# before either ctest: ctest itself installs nothing.
test-deps:
	sh tools/install-deps.sh --tests
	sh tools/ja-locale.sh

test-plain: test-deps build/mesh50txt
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: test-deps build-sanitize/Makefile
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The demo needs the program, the sample generator and the viewer, not the tests.
demo: build/Makefile
	cmake --build build -j $(JOBS) --target mesh50txt make_medium mesh50view
	sh tools/demo.sh build

install: build/mesh50txt
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# A Debian package of both programs and their manual pages, in build/, linted.
package: build/mesh50txt
	cd build && cpack -G DEB
	sh packaging/lint.sh build

bench: build/mesh50txt
	sh bench/bench.sh build

# Each fuzz target for FUZZ_SECONDS: the one build with clang and -DMESH_FUZZ=ON
# (clang and libFuzzer installed when missing), into build-fuzz.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = $(patsubst fuzz/%_fuzz.cc,fuzz_%,$(wildcard fuzz/*_fuzz.cc))
build-fuzz/Makefile: CMakeLists.txt
	sh tools/install-deps.sh --fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMESH_FUZZ=ON \
	  -DMESH_WERROR=ON $(CMAKE_FLAGS)

fuzz: build-fuzz/Makefile
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-fuzz

FORCE:
