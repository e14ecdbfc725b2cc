# The two commands of the README: `make run` and `make test`.
BUILD := build
ASAN_BUILD := build-asan
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-normal test-asan clean

all: build

deps:
	@sh tools/deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++
	cmake --build $(BUILD) --target kem kem-play kem-check

run: build
	cd demo && ../$(BUILD)/kem

test: deps
	$(MAKE) test-normal
	$(MAKE) test-asan

test-normal:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j2

test-asan:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DKEM_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j2

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
