# Shared settings for every target of the project: one place for warnings and sanitizers.
include(OstrelSkip)

# The sanitizer list of OSTREL_SANITIZE: ON means AddressSanitizer + UndefinedBehaviorSanitizer,
# any other true value is passed to -fsanitize= as it is (e.g. "thread").
if(OSTREL_SANITIZE MATCHES "^(ON|on|TRUE|true|YES|yes|1)$")
  set(OSTREL_SANITIZERS "address,undefined")
elseif(OSTREL_SANITIZE)
  set(OSTREL_SANITIZERS "${OSTREL_SANITIZE}")
else()
  set(OSTREL_SANITIZERS "")
endif()

function(ostrel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wpedantic)
  # GCC 12 reports a false -Wrestrict inside libstdc++'s string concatenation at -O2 and above
  # (GCC bug 105329); nothing in our code can trigger or avoid it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(OSTREL_SANITIZERS)
    # A finding stops the program, so a test cannot pass over it.
    target_compile_options(${target} PRIVATE -fsanitize=${OSTREL_SANITIZERS} -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${OSTREL_SANITIZERS})
  endif()
endfunction()

# ostrel_missing_deps(out dep...): the project libraries (ostrel_*) among `dep` that this build
# does not have, so a target whose subsystem is left out is left out with it.
function(ostrel_missing_deps out)
  set(missing "")
  foreach(dep ${ARGN})
    if(dep MATCHES "^ostrel_" AND NOT TARGET ${dep})
      list(APPEND missing ${dep})
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

function(_ostrel_note_left_out name missing)
  if(NOT OSTREL_SKIP)
    # Nothing is skipped, so the library is only added later: the order of the folders in the
    # top-level CMakeLists.txt must follow the dependency chain.
    message(FATAL_ERROR "${name} needs ${missing}, which is added after it: fix the folder order")
  endif()
  message(STATUS "${name} left out of this build: needs ${missing}")
endfunction()

# ostrel_library(name SOURCES ... DEPS ...): one library per source folder.
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  ostrel_missing_deps(missing ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  if(missing)
    _ostrel_note_left_out(${name} "${missing}")
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  ostrel_target_defaults(${name})
  if(OSTREL_SANITIZERS)
    target_link_options(${name} INTERFACE -fsanitize=${OSTREL_SANITIZERS})
  endif()
  if(OSTREL_CHECK_HEADERS)
    _ostrel_check_headers(${name} "${ARG_SOURCES}" "${ARG_PRIVATE_DEPS}")
  endif()
endfunction()

# Every header of a library compiles alone: one small translation unit per header (included
# twice, so a missing `#pragma once` shows too), built as an object library beside it. A header
# whose source file the library leaves out (a scene area not in this build) is not checked.
function(_ostrel_check_headers name sources private_deps)
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(units "")
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${source} AND NOT source IN_LIST sources)
      continue()
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${header}.cpp)
    file(GENERATE OUTPUT ${unit} CONTENT "#include \"${folder}/${header}\"\n#include \"${folder}/${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  if(units)
    add_library(${name}_headers OBJECT ${units})
    target_link_libraries(${name}_headers PRIVATE ${name} ${private_deps})
    # The library's own third-party folders (Bullet, libtorch, ...) are set after this call and
    # read when the build is generated; src/ stays an ordinary folder, so its warnings count.
    target_include_directories(${name}_headers SYSTEM PRIVATE
      "$<FILTER:$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>,EXCLUDE,^${PROJECT_SOURCE_DIR}/src$>")
    target_compile_definitions(${name}_headers PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    ostrel_target_defaults(${name}_headers)
  endif()
endfunction()

# ostrel_test(name LABEL area SOURCES ... DEPS ... [PROPERTIES key value ...]): a GoogleTest
# executable with its CTest label; PROPERTIES go to each of its tests.
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  ostrel_missing_deps(missing ${ARG_DEPS})
  if(missing)
    _ostrel_note_left_out(${name} "${missing}")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  ostrel_target_defaults(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600 ${ARG_PROPERTIES}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ostrel_bench(name SOURCES ... DEPS ...): a Google Benchmark program. Every benchmark lands in
# one folder, build/<preset>/bench, where `ostrel.sh bench` and the smoke run find them all.
function(ostrel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  ostrel_missing_deps(missing ${ARG_DEPS})
  if(missing)
    _ostrel_note_left_out(${name} "${missing}")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  # The shared rig of tests/support builds the benchmarks' scenes too.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  ostrel_target_defaults(${name})
endfunction()

# ostrel_add_subdirs(base dir...): adds each dir that has a CMakeLists.txt and is not skipped.
function(ostrel_add_subdirs base)
  file(RELATIVE_PATH rel_base ${PROJECT_SOURCE_DIR} ${base})
  foreach(dir ${ARGN})
    if(rel_base STREQUAL "")
      set(rel ${dir})
    else()
      set(rel ${rel_base}/${dir})
    endif()
    ostrel_skipped(skip "${rel}" "${OSTREL_SKIP}")
    if(NOT skip AND EXISTS ${base}/${dir}/CMakeLists.txt)
      add_subdirectory(${base}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# Scene areas (race, level) that the scenes library holds in this build; see src/scenes.
function(ostrel_scene_area out area)
  get_property(areas GLOBAL PROPERTY OSTREL_SCENE_AREAS)
  if(TARGET ostrel_scenes AND area IN_LIST areas)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
