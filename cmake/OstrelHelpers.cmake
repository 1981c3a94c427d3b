# Shared settings for every target of the project: one place for warnings and sanitizers.
function(ostrel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OSTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# ostrel_library(name SOURCES ... DEPS ...): one library per source folder.
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  ostrel_target_defaults(${name})
  if(OSTREL_SANITIZE)
    target_link_options(${name} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()

# ostrel_test(name LABEL area SOURCES ... DEPS ...): a GoogleTest executable with its CTest label.
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  ostrel_target_defaults(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ostrel_bench(name SOURCES ... DEPS ...): a Google Benchmark program.
function(ostrel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  ostrel_target_defaults(${name})
endfunction()

# ostrel_add_subdirs(base dir...): adds each dir that has a CMakeLists.txt and is not skipped.
function(ostrel_add_subdirs base)
  foreach(dir ${ARGN})
    set(skip FALSE)
    foreach(s ${OSTREL_SKIP})
      string(FIND "${base}/${dir}" "${s}" at)
      if(NOT at EQUAL -1)
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip AND EXISTS ${base}/${dir}/CMakeLists.txt)
      add_subdirectory(${base}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()
