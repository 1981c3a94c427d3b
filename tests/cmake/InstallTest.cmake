cmake_minimum_required(VERSION 3.25)
# The installed program runs from any folder with the data it was installed with; a copy of the
# program without its data says how to point at some; --assets and OSTREL_ASSETS point at it.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DCOMMANDS="race;bike" -P InstallTest.cmake
# Everything happens under a fresh folder outside the checkout, so nothing can be found by
# walking up into the source tree.
string(RANDOM LENGTH 10 tag)
set(tmp_base "$ENV{TMPDIR}")
if(NOT tmp_base)
  set(tmp_base /tmp)
endif()
set(root "${tmp_base}/ostrel-install-test-${tag}")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}/elsewhere" "${root}/lonely")

function(expect what rc_want out_regex)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${root}/elsewhere" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if((rc_want STREQUAL "0" AND NOT rc EQUAL 0) OR (NOT rc_want STREQUAL "0" AND rc EQUAL 0)
     OR NOT "${out}${err}" MATCHES "${out_regex}")
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "${what}: exit ${rc} (want ${rc_want}), output does not match '${out_regex}':\n${out}${err}")
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${root}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
foreach(f bin/ostrel share/ostrel/race_settings.json share/ostrel/bike_level.json
          share/ostrel/roads/default_road.json)
  if(NOT EXISTS "${root}/prefix/${f}")
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "cmake --install left out ${f}")
  endif()
endforeach()

set(installed "${root}/prefix/bin/ostrel")
expect("installed demo" 0 "." ${installed} demo)
if("race" IN_LIST COMMANDS)
  expect("installed race" 0 "rider" ${installed} race --riders 1 --seconds 1)
endif()
if("bike" IN_LIST COMMANDS)
  expect("installed bike autoplay" 0 "PASSED" ${installed} bike --autoplay)
endif()

# The program alone: no data next to it nor above it.
file(COPY "${installed}" DESTINATION "${root}/lonely")
set(lonely "${root}/lonely/ostrel")
if("race" IN_LIST COMMANDS)
  expect("copied race without data" 1 "no data folder found.*--assets DIR or OSTREL_ASSETS=DIR" ${lonely} race --seconds 1)
  expect("copied race with --assets" 0 "rider" ${lonely} --assets "${SOURCE}/assets" race --riders 1 --seconds 1)
  expect("copied race with --assets after the command" 0 "rider"
         ${lonely} race --riders 1 --seconds 1 --assets "${SOURCE}/assets")
  expect("copied race with OSTREL_ASSETS" 0 "rider"
         ${CMAKE_COMMAND} -E env "OSTREL_ASSETS=${SOURCE}/assets" ${lonely} race --riders 1 --seconds 1)
  expect("--assets naming no folder" 1 "--assets ${root}/none: no such data folder"
         ${lonely} --assets "${root}/none" race --seconds 1)
  expect("OSTREL_ASSETS naming no folder" 1 "OSTREL_ASSETS ${root}/none: no such data folder"
         ${CMAKE_COMMAND} -E env "OSTREL_ASSETS=${root}/none" ${lonely} race --seconds 1)
endif()
file(REMOVE_RECURSE "${root}")
