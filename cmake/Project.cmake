# Project-wide settings and helpers shared by every folder's CMakeLists.

set(PD_DIST_DIR "${CMAKE_SOURCE_DIR}/dist")

if(WIN32)
  enable_language(RC)
endif()

# pd_options: what every target of ours builds with, set on the targets (each
# library links it, and programs receive it through them) rather than
# globally, so GoogleTest built from its sources keeps its own settings.
add_library(pd_options INTERFACE)
target_compile_options(pd_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(WIN32)
  target_compile_definitions(pd_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # A deliverable imports nothing but Windows system DLLs.
  target_link_options(pd_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# GoogleTest: Debian's package on linux; built from its sources with the cross
# toolchain for win32.
if(WIN32)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# Everything wine needs to run our test programs quietly and reproducibly.
set(PD_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(PD_WINE_ENV
  "WINEPREFIX=${PD_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")

if(WIN32 AND NOT TARGET pd_wine_fixture)
  # One prefix and one persistent wineserver for the whole test run, so wine
  # starts once per test program.
  # COM79 is mapped to a plain file: wine enforces exclusive opens on files,
  # so the serial-port tests can hold a port open against the library.
  add_test(NAME wine_start
    COMMAND /bin/sh -c "wineboot -i >/dev/null 2>&1; wineserver -p; : > '${CMAKE_BINARY_DIR}/com79.port'; ln -sfn '${CMAKE_BINARY_DIR}/com79.port' '${PD_WINEPREFIX}/dosdevices/com79'")
  # Creating a fresh prefix takes the longest.
  set_tests_properties(wine_start PROPERTIES
    FIXTURES_SETUP wine ENVIRONMENT "${PD_WINE_ENV}" TIMEOUT 300)
  add_custom_target(pd_wine_fixture)
endif()

# How much longer than a plain build a test takes here: the sanitizer builds
# run several times slower. Scales every test entry's TIMEOUT (the test
# programs' own per-test watchdog scales itself the same way).
set(PD_TEST_TIME_SCALE 1)
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  set(PD_TEST_TIME_SCALE 6)
elseif(CMAKE_CXX_FLAGS MATCHES "sanitize=address")
  set(PD_TEST_TIME_SCALE 3)
endif()

# pd_test_timeout(<test> <seconds>): the entry's TIMEOUT, scaled for this build,
# so that a program that hangs outside any test (or a script) fails by itself
# rather than holding the whole run.
function(pd_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${PD_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# pd_add_test(<target>): one ctest entry per test program; under wine it runs
# through the cross-compiling emulator inside the shared prefix. A minute
# unless the folder sets a longer TIMEOUT with pd_test_timeout.
function(pd_add_test target)
  add_test(NAME ${target} COMMAND ${target} ${ARGN})
  pd_test_timeout(${target} 60)
  if(WIN32)
    set_tests_properties(${target} PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "${PD_WINE_ENV}")
  endif()
endfunction()

# pd_test_watchdog(<target>): the per-test watchdog of tests/support, linked
# into a test program.
function(pd_test_watchdog target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_watchdog.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()

# pd_gtest_program(<target> SOURCES ... LIBS ...)
function(pd_gtest_program target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} pd_options GTest::gtest GTest::gtest_main GTest::gmock)
  pd_test_watchdog(${target})
  if(WIN32)
    # A crash under wine would otherwise end the program with exit code 0.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/win32_crash_exit.cpp)
    # Settings, device settings and temporary folders of its own, so programs
    # that run at the same time in the one prefix share none of them.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/win32_test_folders.cpp)
  endif()
  pd_add_test(${target})
  set_property(GLOBAL APPEND PROPERTY PD_TEST_PROGRAMS ${target})
endfunction()

# pd_test_programs: every GoogleTest program (pd_gtest_program) with what it
# needs to run, without the JVM programs, fuzzers, benchmarks and tools that
# no test of the sanitizer presets runs: the linux-asan preset builds only
# this. Made once, after every folder is added.
function(pd_add_test_programs_target)
  get_property(programs GLOBAL PROPERTY PD_TEST_PROGRAMS)
  add_custom_target(pd_test_programs)
  add_dependencies(pd_test_programs ${programs})
endfunction()

# The linux-tsan preset builds the threaded tests with -fsanitize=thread.
# Without a working ThreadSanitizer the preset fails here rather than running
# nothing.
option(PD_TSAN "Build for the ThreadSanitizer run (linux-tsan preset)" OFF)
if(PD_TSAN)
  include(CheckCXXSourceRuns)
  check_cxx_source_runs([[
#include <thread>
int main() {
  int x = 0;
  std::thread t([&] { x = 1; });
  t.join();
  return x - 1;
}]] PD_TSAN_WORKS)
  if(NOT PD_TSAN_WORKS)
    message(FATAL_ERROR "ThreadSanitizer is not available: a program built with -fsanitize=thread does not "
                        "build or run here (Debian: g++ and libtsan2). The linux-tsan preset cannot run.")
  endif()
endif()
