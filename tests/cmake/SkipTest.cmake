cmake_minimum_required(VERSION 3.25)
# Which folders OSTREL_SKIP leaves out: run with `cmake -P`, fails naming the first wrong case.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/OstrelSkip.cmake)

# folder | skip list | expected
set(cases
  "src/level|level|TRUE"
  "src/level|level,viewer|TRUE"
  "src/viewer|level,viewer|TRUE"
  "src/scenes|level,viewer|FALSE"
  "src/race/track|race|TRUE"
  "tests/race/agents|race|TRUE"
  "bench/race|race|TRUE"
  "src/race/track|track|TRUE"
  "src/race/agents|track|FALSE"
  "src/race/track|race/track|TRUE"
  "tests/race/track|race/track|TRUE"
  "src/race/track|src/race/track|TRUE"
  "src/race/trackside|race/track|FALSE"
  "src/raceway|race|FALSE"
  "src/platform/heightmap|heightmap|TRUE"
  "src/platform/heightmap|terrain|FALSE"
  "src/terrain|platform|FALSE"
  "src/traffic|traf|FALSE"
  "src/wheel||FALSE"
  "src/wheel| wheel |TRUE")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" f "${c}")
  list(GET f 0 rel)
  list(GET f 1 skip)
  list(GET f 2 want)
  string(REPLACE "," ";" skip "${skip}")
  ostrel_skipped(got "${rel}" "${skip}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "OSTREL_SKIP=\"${skip}\" on ${rel}: got ${got}, want ${want}")
  endif()
endforeach()
