#!/usr/bin/env bash
# One entry point: installs what is missing, configures, builds incrementally, then runs.
#   ./ostrel.sh run [ostrel arguments]   build (release) and run the game (default: ostrel race)
#   ./ostrel.sh test                     build (dev) and run every test
#   ./ostrel.sh bench                    build (release) and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config
  libbullet-dev nlohmann-json3-dev libcli11-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libglfw3-dev libgl-dev libglew-dev libimgui-dev libstb-dev libopenal-dev librecast-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  libtorch-dev libopenblas0-pthread libgloo-dev gnuplot-nox libtinygltf-dev clang-format)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local cmd="apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "ostrel: missing packages: ${missing[*]}" >&2
    echo "ostrel: run as root:  apt-get update && DEBIAN_FRONTEND=noninteractive $cmd" >&2
    exit 1
  fi
  echo "ostrel: installing ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $cmd >/dev/null
}

build() {  # build PRESET
  local preset=$1
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$(nproc)"
}

cmd=${1:-run}
shift || true
case "$cmd" in
  run)
    install_missing
    build release >&2
    # The main job, unless told otherwise: the headless race of eight riders.
    [ $# -eq 0 ] && set -- race
    exec build/release/apps/ostrel "$@"
    ;;
  test)
    install_missing
    build dev
    ctest --test-dir build/dev --output-on-failure -j "$(nproc)" "$@"
    ;;
  bench)
    install_missing
    build release
    for b in build/release/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  *)
    echo "usage: ./ostrel.sh run [args] | test [ctest args] | bench [benchmark args]" >&2
    exit 2
    ;;
esac
