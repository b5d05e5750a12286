# One test program per module: qel_add_test(<name> SOURCES a_test.cc ... LIBS lib ...)
# registers it with CTest under <name>. Tests run from the build directory with
# QEL_BUILD_DIR and QEL_SOURCE_DIR in the environment so that they can find
# programs and data without guessing.
function(qel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QEL_BUILD_DIR=${CMAKE_BINARY_DIR};QEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# qel_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program; not run by CTest.
function(qel_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# qel_add_library(<name> SHARED|STATIC SOURCES ... [CORE <core>]
#                 [PUBLIC libs...] [PRIVATE libs...] [VERSION_SCRIPT <file>])
# One library whose sources compile exactly once; includes are root-relative.
# With CORE, the sources compile into the static library <core> (position
# independent, every symbol reachable) that unit tests link to reach the
# internals, and <name> is made of the same objects: a SHARED <name> still
# exports only what its export macro marks (or its version script lists).
# A static library is position independent, as it goes into shared ones.
function(qel_add_library name kind)
  cmake_parse_arguments(ARG "" "CORE;VERSION_SCRIPT" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT kind MATCHES "^(SHARED|STATIC)$")
    message(FATAL_ERROR "qel_add_library(${name}): kind must be SHARED or STATIC, not ${kind}")
  endif()
  if(ARG_CORE)
    add_library(${ARG_CORE} STATIC ${ARG_SOURCES})
    set_target_properties(${ARG_CORE} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${ARG_CORE} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_CORE} PUBLIC ${ARG_PUBLIC} ${ARG_PRIVATE})
    add_library(${name} ${kind} $<TARGET_OBJECTS:${ARG_CORE}>)
  else()
    add_library(${name} ${kind} ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_VERSION_SCRIPT)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_VERSION_SCRIPT}")
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  endif()
endfunction()
