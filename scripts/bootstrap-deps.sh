#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine to build and test the installer:
# Debian packages, then the MinGW builds of the third-party libraries in a
# cache prefix outside the checkout. Each library is keyed by the text of its
# own recipe below, so a changed recipe rebuilds that library and an
# unchanged machine skips it. Safe to re-run. Prints the prefix path last.
set -euo pipefail

CACHE_ROOT="${PELLORA_DEPS_CACHE:-$HOME/.cache/pellora-deps}"
PREFIX="$CACHE_ROOT/prefix"
SRC="$CACHE_ROOT/src"
STAMPS="$CACHE_ROOT/stamps"
JOBS="$(nproc)"
HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres

log() { echo "[bootstrap] $*" >&2; }

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# python3-pil and the DejaVu font draw the skin's images (tools/skin), and Pillow takes the
# window tests' screenshots; WenQuanYi Micro Hei draws the windows' Chinese text under Wine.
# Every program a test or script starts comes from one of these packages (the list with
# each program is in tests/harness/required_programs.py).
APT_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine64 wine libz-mingw-w64-dev dpkg-dev python3 7zip make perl curl openssl ca-certificates xvfb xauth
  python3-pil fonts-dejavu-core fonts-wqy-microhei git bc)

install_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# A deb-src copy of the machine's Debian sources, so `apt-get source` works.
enable_sources() {
  local list=/etc/apt/sources.list.d/pellora-deb-src.sources
  [ -f "$list" ] && return 0
  log "adding deb-src entries"
  as_root sh -c "sed -e 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > '$list'"
  as_root apt-get update -qq
}

# Downloads a Debian source package and unpacks its upstream tarball into
# $SRC/NAME (without Debian's patches; the upstream tree is what we build).
fetch_source() {
  local name=$1 dir="$SRC/$1"
  rm -rf "$dir" "$SRC/dl-$name"; mkdir -p "$SRC/dl-$name" "$dir"
  ( cd "$SRC/dl-$name" && apt-get source --download-only "$name" >/dev/null 2>&1 || true )
  local tarball
  tarball=$(ls "$SRC/dl-$name"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)
  [ -n "$tarball" ] || { log "no source tarball for $name"; exit 1; }
  tar -xf "$tarball" -C "$dir" --strip-components=1
  rm -rf "$SRC/dl-$name"
}

# Unpacks Debian binary packages (header-only libraries) into $PREFIX.
fetch_binary() {
  local tmp="$SRC/bin-$1"
  rm -rf "$tmp"; mkdir -p "$tmp"
  ( cd "$tmp" && apt-get download "$@" >/dev/null )
  for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$tmp/root"; done
  mkdir -p "$PREFIX/include"
  cp -r "$tmp/root/usr/include/." "$PREFIX/include/"
  rm -rf "$tmp"
}

# The installer runs elevated and inherits the user's environment: this OpenSSL
# reads no configuration file on its own (OPENSSL_CONF included) and cannot load
# engines, provider modules or any other DLL. Its OPENSSLDIR lies in the Windows
# folder, which only administrators can write.
build_openssl() {
  fetch_source openssl
  cd "$SRC/openssl"
  env -u CC -u CXX -u AR -u RANLIB -u RC ./Configure mingw64 no-shared no-tests \
    no-autoload-config no-engine no-module no-dso \
    --openssldir="C:/Windows/System32/PelloraNoSslConfig" \
    --cross-compile-prefix=$HOST- --prefix="$PREFIX" --libdir=lib \
    -ffunction-sections -fdata-sections >/dev/null
  make -j"$JOBS" build_libs >/dev/null
  make install_dev >/dev/null
}

build_curl() {
  fetch_source curl
  cd "$SRC/curl"
  CFLAGS="-O2 -ffunction-sections -fdata-sections" \
  ./configure --host=$HOST --prefix="$PREFIX" --with-schannel --without-openssl \
    --disable-shared --enable-static --without-libpsl --without-brotli --without-zstd \
    --without-libidn2 --without-nghttp2 --with-zlib=/usr/$HOST --disable-ldap \
    --disable-manual --disable-docs >/dev/null
  make -j"$JOBS" -C lib >/dev/null
  make -C lib install >/dev/null
  make -C include install >/dev/null
}

build_sqlitecpp() {
  fetch_source sqlitecpp
  cmake -S "$SRC/sqlitecpp" -B "$SRC/sqlitecpp/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DSQLITECPP_INTERNAL_SQLITE=ON -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF \
    -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$SRC/sqlitecpp/build" -j"$JOBS" >/dev/null
  cmake --install "$SRC/sqlitecpp/build" >/dev/null
}

build_googletest() {
  fetch_source googletest
  cmake -S "$SRC/googletest" -B "$SRC/googletest/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$SRC/googletest/build" -j"$JOBS" >/dev/null
  cmake --install "$SRC/googletest/build" >/dev/null
}

# The XML library that reads the window layouts.
build_tinyxml2() {
  fetch_source tinyxml2
  cmake -S "$SRC/tinyxml2" -B "$SRC/tinyxml2/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -Dtinyxml2_BUILD_TESTING=OFF >/dev/null
  cmake --build "$SRC/tinyxml2/build" -j"$JOBS" >/dev/null
  cmake --install "$SRC/tinyxml2/build" >/dev/null
}

build_headers() {
  fetch_binary nlohmann-json3-dev libfmt-dev libstb-dev
}

# The 7-Zip plug-in 7za.dll that the installer carries as a resource. The
# bundle ships only an nmake makefile; ours (scripts/7za/makefile.gcc) lists
# the same objects for MinGW, with C in place of the x86 assembler.
build_7za() {
  fetch_source 7zip
  local bundle="$SRC/7zip/CPP/7zip/Bundles/Format7z"
  cp "$SCRIPTS/7za/makefile.gcc" "$bundle/makefile.gcc"
  make -C "$bundle" -f makefile.gcc -j"$JOBS" IS_MINGW=1 IS_X64=1 MSYSTEM=1 \
    CC="$CC" CXX="$CXX" RC="$RC" O=_o >/dev/null
  install -D -m 644 "$bundle/_o/7za.dll" "$PREFIX/bin/7za.dll"
}

# Files other than its own text that a recipe builds from: they join its key.
recipe_inputs() {
  case $1 in
    build_7za) cat "$SCRIPTS/7za/makefile.gcc" ;;
  esac
}

# Runs a recipe unless its stamp matches the recipe's current text.
run_recipe() {
  local name=$1 key
  key=$( { declare -f "$name"; declare -f fetch_source fetch_binary; cat "$TOOLCHAIN"; recipe_inputs "$name"; } | sha256sum | cut -c1-16)
  if [ "$(cat "$STAMPS/$name" 2>/dev/null)" = "$key" ]; then return 0; fi
  log "$name (recipe $key)"
  local t0=$SECONDS
  mkdir -p "$CACHE_ROOT/logs"
  if ! ( "$name" ) > "$CACHE_ROOT/logs/$name.log" 2>&1; then
    tail -n 40 "$CACHE_ROOT/logs/$name.log" >&2
    log "$name failed (full log: $CACHE_ROOT/logs/$name.log)"
    exit 1
  fi
  mkdir -p "$STAMPS"; echo "$key" > "$STAMPS/$name"
  log "$name done in $((SECONDS - t0)) s"
}

main() {
  SCRIPTS="$(cd "$(dirname "$0")" && pwd)"
  TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
  install_packages
  enable_sources
  mkdir -p "$PREFIX" "$SRC"
  for recipe in build_headers build_openssl build_curl build_sqlitecpp build_googletest build_tinyxml2 build_7za; do
    run_recipe "$recipe"
  done
  echo "$PREFIX"
}

main "$@"
