# Entry points for people and CI. The real work is in scripts/.
#   make deps   install what a fresh Debian machine lacks (quiet when nothing is missing)
#   make build  build/native, build/win32 and build/win64
#   make test   build, then every native test and every Windows test under Wine
#   make demo   run the command-line host on a bundled photo
#   make bench  run the benchmarks of the native build
#   make fuzz   run every fuzz target FUZZ_SECONDS seconds (default 60) from its seed corpus
#   make format rewrite the C++ files that differ from .clang-format (make test checks them)
#   make install  lumadrift, its module, man page and bash completion into PREFIX (default
#               /usr/local; DESTDIR honoured);  make install-gimp  the GIMP plug-in
#   make web    the web page (WebAssembly) into build/web/site;  make serve-web  serves it on
#               localhost (PORT, default 8026)
.PHONY: all deps build test demo bench fuzz format install install-gimp web serve-web clean
PREFIX ?= /usr/local

all: build

deps:
	@scripts/deps.sh

build: deps
	@scripts/build.sh

test: deps
	@scripts/test.sh

demo: deps
	@test -x scripts/demo.sh || { echo "make demo: scripts/demo.sh is missing" >&2; exit 1; }
	@scripts/demo.sh

bench: deps
	@scripts/build.sh native web
	@test -x bench/run.sh || { echo "make bench: bench/run.sh is missing" >&2; exit 1; }
	@bench/run.sh

fuzz: deps
	@scripts/fuzz.sh

format: deps
	@scripts/format.sh

install: deps
	@scripts/build.sh native
	@cmake --install $${BUILD_DIR:-build}/native --prefix "$(PREFIX)"

install-gimp: deps
	@scripts/build.sh native
	@cmake --install $${BUILD_DIR:-build}/native --component gimp

web: deps
	@scripts/build.sh web
	@echo "web: the page is in $${BUILD_DIR:-build}/web/site"

serve-web: web
	@web/serve.py "$${BUILD_DIR:-build}/web/site" --port $${PORT:-8026}

clean:
	rm -rf build
