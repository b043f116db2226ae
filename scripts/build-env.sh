# Sourced by the scripts from the checkout's root: ROOT, BUILD and
#   pellora_build [target...]   bootstrap the dependencies, configure, build
ROOT=$(pwd)
BUILD="${PELLORA_BUILD_DIR:-$ROOT/build}"

pellora_build() {
  local deps_prefix
  deps_prefix=$(scripts/bootstrap-deps.sh | tail -n 1)
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DPELLORA_DEPS_PREFIX="$deps_prefix" >/dev/null
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
}
