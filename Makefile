# Thin front over CMake. `make run` and `make test` install what is missing first.
BUILD_DIR ?= build
PACKAGES := $(shell grep -v '^\#' tools/debian-packages.txt)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)

.PHONY: deps build run test check-all bench screenshots package clean format desktops

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@locale -a 2>/dev/null | grep -qix 'pt_BR.utf8' || { \
		echo "Generating the pt_BR.UTF-8 locale"; \
		$(SUDO) sed -i 's/^# *pt_BR.UTF-8 UTF-8/pt_BR.UTF-8 UTF-8/' /etc/locale.gen; \
		grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' | $(SUDO) tee -a /etc/locale.gen >/dev/null; \
		$(SUDO) locale-gen >/dev/null; }

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/tarvelin

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The sanitized suite and the fuzz test, each in a build folder of its own.
check-all: build
	bash tools/check-all.sh

# Writes the table into docs/performance.md; bench/compare.sh compares two trees.
bench: build
	BENCH_DOC=docs/performance.md bash bench/run.sh $(BUILD_DIR)

# The real-window checks of dragging, positions and closing under every window
# manager installed of openbox, xfwm4, kwin_x11 and mutter (not in CI);
# writes docs/desktops.md.
desktops: build
	bash tools/desktops.sh $(BUILD_DIR)/tarvelin

screenshots: build
	bash tools/screenshots.sh $(BUILD_DIR)/tarvelin
	bash tools/screenshot_sync.sh $(BUILD_DIR)/tarvelin

package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
