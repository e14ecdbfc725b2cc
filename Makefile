# The two commands of the README, `make run` and `make test`; and
# `make install`, `make uninstall` and `make deb`.
BUILD := build
ASAN_BUILD := build-asan
WEB_BUILD := build-web
DEB_BUILD := build-deb
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX := /usr/local
DESTDIR :=

.PHONY: vsix
.PHONY: all deps build run web web-screenshot bench-web test test-normal test-asan install uninstall deb clean

all: build

deps:
	@sh tools/deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++ -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) --target installables

run: build
	cd demo && ../$(BUILD)/kem

# The web player, for kem-check export: emscripten's compiler in a build of
# its own. A node that is not Debian's finds Debian's acorn through NODE_PATH.
web: deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)

# The VS Code extension, packed as build-vsix/kem.vsix (`make install`
# then puts it in PREFIX/share/kem): code --install-extension build-vsix/kem.vsix
vsix: deps
	sh tools/vsix.sh $(CURDIR)/build-vsix $$(sed -n 's/^project(kem VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The README's pictures of the demo in a browser, at the widths of a phone
# and a desktop, light and dark, taken by the browser tests.
web-screenshot: web test-normal
	KEM_WEB_SCREENSHOTS=$(CURDIR)/docs ctest --test-dir $(BUILD) -R web.demo --output-on-failure

# The web page's size and first-screen time, and kem-check preview's time from a
# save to the new text, measured in headless Chromium.
bench-web: web
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++
	cmake --build $(BUILD) --target kem-check
	KEM_WEB_PLAYER=$(CURDIR)/$(WEB_BUILD)/kem-player.html KEM_CHECK=$(CURDIR)/$(BUILD)/kem-check \
	KEM_SOURCE_DIR=$(CURDIR) node tests/bench/web_first_screen.mjs
	KEM_WEB_PLAYER=$(CURDIR)/$(WEB_BUILD)/kem-player.html KEM_CHECK=$(CURDIR)/$(BUILD)/kem-check \
	KEM_SOURCE_DIR=$(CURDIR) node tests/bench/preview_save.mjs

test: deps
	$(MAKE) web
	$(MAKE) test-normal
	$(MAKE) test-asan

# A test that fails is run once more, its first failure kept in the log. The
# pseudo-terminal tests read a live program's screen, and a loaded machine
# can make them late: when a program exits, the kernel hangs up its terminal
# and drops the output not yet read. A steady fault fails both runs.
CTEST_FLAGS := --output-on-failure -j2 --repeat until-pass:2

test-normal:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DKEM_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) $(CTEST_FLAGS)

install: build
	DESTDIR="$(DESTDIR)" sh tools/install.sh install $(BUILD)

uninstall:
	DESTDIR="$(DESTDIR)" sh tools/install.sh uninstall $(PREFIX)

# Built as Debian builds its packages: no build type of CMake's, the
# compiler and linker flags of dpkg-buildflags with every hardening on, and
# stripped when packed.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

deb: deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=g++ \
		-DCMAKE_INSTALL_PREFIX=/usr -DKEM_TESTS=OFF -DKEM_DEBIAN_LAYOUT=ON \
		-DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) --target installables
	cd $(DEB_BUILD) && cpack --config CPackConfig.cmake
	@ls $(DEB_BUILD)/package/*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) $(DEB_BUILD)
