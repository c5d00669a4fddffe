# The two commands of the README: `make run` builds and starts the piece,
# `make test` builds everything and runs every test. Both install what is missing.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: deps build run test clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/shell/quorvanthelix

test: deps
	@bash scripts/run-tests.sh

clean:
	rm -rf build build-*
