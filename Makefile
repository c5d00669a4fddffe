# The two commands of the README: `make run` builds and starts the piece,
# `make test` builds everything and runs every test. Both install what is missing.
# `make web` builds the browser page into build-web/web/.
# `make packages` makes the Linux .deb and .tar.gz and the Windows .zip in dist/.
# `make fuzz` runs a long fuzzing campaign of the song-file loader.
# `make check` is the fast loop: the format checks, the main build brought up to date
# and every test but the real-time, browser, Wine, package and slow ones.
# `make format` rewrites the layout of the C++ (clang-format 14) and Python (black) files.
# `make golden` rewrites every pinned hash after a deliberate change to the sound.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: deps build run web test check format golden packages fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/shell/quorvanthelix

web: deps
	@cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-web -j $(JOBS)
	@echo "the page: build-web/web/ (serve it, e.g. python3 -m http.server -b 127.0.0.1 -d build-web/web 8000)"

test: deps
	@bash scripts/run-tests.sh

check: deps
	@bash scripts/check.sh $(BUILD)

format: deps
	@bash scripts/format.sh

golden: deps
	@bash scripts/golden.sh $(BUILD)

packages: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake -S . -B $(BUILD)-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)-mingw -j $(JOBS)
	@cd $(BUILD) && cpack -B $(CURDIR)/dist >/dev/null
	@cd $(BUILD)-mingw && cpack -B $(CURDIR)/dist >/dev/null
	@rm -rf dist/_CPack_Packages
	@ls -l dist

fuzz: deps
	@bash scripts/fuzz.sh

clean:
	rm -rf build build-* dist
