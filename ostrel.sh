#!/usr/bin/env bash
# One entry point: installs what is missing, configures, builds incrementally, then runs.
#   ./ostrel.sh run [ostrel arguments]   build (release) and run the game (default: ostrel race)
#   ./ostrel.sh test                     every check CI runs: format, dev suite, strict (ci) build and
#                                        suite, benchmark smoke run, asan suite, tsan run, partial build
#   ./ostrel.sh test quick [ctest args]  only the dev build and its tests (ctest args pass through;
#                                        `./ostrel.sh test -L wheel` is the same as `test quick -L wheel`)
#   ./ostrel.sh bench [benchmark args]   build (release) and run the benchmarks
# OSTREL_JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config
  libbullet-dev nlohmann-json3-dev libcli11-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libglfw3-dev libgl-dev libglew-dev libimgui-dev libstb-dev libopenal-dev librecast-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  libtorch-dev libopenblas0-pthread libgloo-dev gnuplot-nox libtinygltf-dev clang-format python3)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # npm runs the model validator test; any npm will do (a Node.js that ships its own counts).
  command -v npm >/dev/null 2>&1 || missing+=(npm)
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

JOBS=${OSTREL_JOBS:-$(nproc)}

build() {  # build PRESET
  local preset=$1
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$JOBS"
}

# step NAME COMMAND...: runs one check, timed; the first failing check ends the run.
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== ostrel test: $name" >&2
  if ! "$@"; then
    echo "== ostrel test: $name FAILED after $((SECONDS - start)) s" >&2
    exit 1
  fi
  summary+=("$(printf '%-42s %5d s' "$name" $((SECONDS - start)))")
}

suite() {  # suite PRESET [ctest args]: build the preset and run its test preset
  local preset=$1
  shift
  build "$preset" && ctest --preset "$preset" -j "$JOBS" "$@"
}

# Every benchmark program in the one output folder runs one short iteration and exits 0.
bench_smoke() {
  local dir=$1 n=0
  for b in "$dir"/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    local args=(--smoke)
    "$b" --help 2>&1 | grep -q benchmark_filter && args=(--benchmark_min_time=0)
    if ! "$b" "${args[@]}" >"$b.smoke.log" 2>&1; then
      echo "bench smoke: $b ${args[*]} failed; see $b.smoke.log" >&2
      tail -20 "$b.smoke.log" >&2
      return 1
    fi
    n=$((n + 1))
  done
  [ $n -gt 0 ] || { echo "bench smoke: no benchmark programs in $dir" >&2; return 1; }
  echo "bench smoke: $n programs ran" >&2
}

run_all_checks() {
  summary=()
  local start=$SECONDS
  step "format (clang-format, editorconfig)" tools/check_format.sh
  step "dev build and suite" suite dev
  step "ci build (warnings as errors), suite" suite ci
  step "benchmark smoke run" bench_smoke build/ci/bench
  step "asan + ubsan build and suite" suite asan
  step "tsan build, agents/runner/race/distributed" suite tsan
  step "partial build (level;viewer left out)" suite partial
  printf '%s\n' "${summary[@]}" >&2
  echo "ostrel test: every check passed in $((SECONDS - start)) s" >&2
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
    if [ $# -eq 0 ]; then
      run_all_checks
    else
      [ "$1" = quick ] && shift
      build dev
      ctest --test-dir build/dev --output-on-failure -j "$JOBS" "$@"
    fi
    ;;
  bench)
    install_missing
    build release
    for b in build/release/bench/*; do
      if [ -f "$b" ] && [ -x "$b" ]; then "$b" "$@"; fi
    done
    ;;
  *)
    echo "usage: ./ostrel.sh run [args] | test [quick [ctest args]] | bench [benchmark args]" >&2
    exit 2
    ;;
esac
