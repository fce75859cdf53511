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

# GoogleTest for win32, built from the sources of Debian's googletest package
# with the cross toolchain once per machine -- per compiler, GoogleTest
# version, toolchain file and settings -- and installed into a folder that
# every build tree shares: PD_GTEST_CACHE_DIR (from $PD_GTEST_CACHE, else
# $XDG_CACHE_HOME/picdebug-googletest, else ~/.cache/picdebug-googletest).
# A lock keeps two configures from building the same one at once.
function(pd_cross_googletest)
  set(src /usr/src/googletest)
  set(settings -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_CXX_STANDARD=${CMAKE_CXX_STANDARD}
      -DCMAKE_CXX_STANDARD_REQUIRED=ON -DCMAKE_CXX_EXTENSIONS=OFF -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE compiler)
  file(READ ${src}/CMakeLists.txt version)
  file(READ ${CMAKE_TOOLCHAIN_FILE} toolchain)
  string(SHA256 key "${compiler}|${version}|${toolchain}|${settings}")
  string(SUBSTRING ${key} 0 16 key)
  if(DEFINED ENV{PD_GTEST_CACHE})
    set(root "$ENV{PD_GTEST_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(root "$ENV{XDG_CACHE_HOME}/picdebug-googletest")
  else()
    set(root "$ENV{HOME}/.cache/picdebug-googletest")
  endif()
  set(PD_GTEST_CACHE_DIR "${root}" CACHE PATH "Where the cross-built GoogleTest is kept")
  set(prefix "${PD_GTEST_CACHE_DIR}/${key}")
  if(NOT EXISTS "${prefix}/complete")
    file(MAKE_DIRECTORY "${PD_GTEST_CACHE_DIR}")
    file(LOCK "${prefix}.lock" GUARD FUNCTION TIMEOUT 1800)
    if(NOT EXISTS "${prefix}/complete")
      message(STATUS "Building GoogleTest with the cross toolchain into ${prefix} (once per machine)")
      set(work "${prefix}.build")
      file(REMOVE_RECURSE "${work}" "${prefix}")
      execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${src} -B ${work} -G ${CMAKE_GENERATOR}
                -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_INSTALL_PREFIX=${prefix} ${settings}
        COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} --parallel 2
                      COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
      execute_process(COMMAND ${CMAKE_COMMAND} --install ${work} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
      file(REMOVE_RECURSE "${work}")
      file(TOUCH "${prefix}/complete")
    endif()
  endif()
  # Its imported targets belong to the top folder, so every folder sees them.
  find_package(GTest CONFIG REQUIRED PATHS "${prefix}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endfunction()

# GoogleTest: Debian's package on linux; cross-built once per machine for win32.
if(WIN32)
  pd_cross_googletest()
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
  # The desktop is held open from here to wine_stop (wine_desktop_keeper.cpp
  # says why); the setup waits until it is.
  add_executable(pd_wine_desktop_keeper ${PROJECT_SOURCE_DIR}/tests/support/wine_desktop_keeper.cpp)
  target_link_libraries(pd_wine_desktop_keeper PRIVATE pd_options user32)
  set(keeper_out "${CMAKE_BINARY_DIR}/wine_desktop_keeper.out")
  add_test(NAME wine_start
    COMMAND /bin/sh -c "wineboot -i >/dev/null 2>&1; wineserver -p; : > '${CMAKE_BINARY_DIR}/com79.port'; ln -sfn '${CMAKE_BINARY_DIR}/com79.port' '${PD_WINEPREFIX}/dosdevices/com79'; rm -f '${keeper_out}'; wine '$<TARGET_FILE:pd_wine_desktop_keeper>' >'${keeper_out}' 2>&1 </dev/null & i=0; until grep -q ready '${keeper_out}' 2>/dev/null; do i=$((i+1)); [ $i -le 600 ] || { cat '${keeper_out}'; exit 1; }; sleep 0.1; done")
  # Creating a fresh prefix takes the longest.
  set_tests_properties(wine_start PROPERTIES
    FIXTURES_SETUP wine ENVIRONMENT "${PD_WINE_ENV}" TIMEOUT 300)
  add_test(NAME wine_stop COMMAND pd_wine_desktop_keeper --stop)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${PD_WINE_ENV}" TIMEOUT 60)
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

# pd_test_watchdog(<target>): the per-test watchdog of tests/support, compiled
# once per build tree (an object library) and linked into a test program.
function(pd_test_watchdog target)
  pd_test_support_objects(pd_test_watchdog_objects tests/support/test_watchdog.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE pd_test_watchdog_objects)
endfunction()

# pd_test_code_options(<target>): a test program's own files (and the support
# files linked into it) compile without optimisation: the code under test keeps
# the build's optimisation in its libraries, and a file of GoogleTest cases
# compiles in half the time or less. Appended after the build type's flags, so
# -O0 is the one that counts.
function(pd_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
endfunction()

# pd_test_support_objects(<name> <source>...): an object library of support
# files that many test programs link, made by the first one that needs it, so
# each file is compiled once per build tree rather than once per program.
# Objects of an object library are linked whole: their static registrations
# (a GoogleTest listener, a start-up hook) run as in the program's own files.
function(pd_test_support_objects name)
  if(TARGET ${name})
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  add_library(${name} OBJECT ${ARGN})
  pd_test_code_options(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE pd_options GTest::gtest)
endfunction()

# Precompiled GoogleTest and the standard headers the tests use most, made
# once per build tree (by the first test program) and used by every test
# program. On by default where no compiler cache is in use: a compiler cache
# cannot keep files that use a precompiled header without settings of its
# own, and with a warm cache the headers cost nothing anyway.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" OR "$ENV{CMAKE_CXX_COMPILER_LAUNCHER}" MATCHES "ccache")
  set(pd_pch_default OFF)
else()
  set(pd_pch_default ON)
endif()
option(PD_TEST_PCH "Precompiled headers for the test programs" ${pd_pch_default})
set(PD_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread> <vector>)

# pd_gtest_program(<target> SOURCES ... LIBS ...)
function(pd_gtest_program target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} pd_options GTest::gtest GTest::gtest_main GTest::gmock)
  pd_test_code_options(${target})
  # The program's files compile as one or a few unity files (8 at a time): the
  # headers they share are read once. A file whose helpers have the names of
  # another's sets SKIP_UNITY_BUILD_INCLUSION. GCC takes the included files for
  # headers and would warn of every fixture in an anonymous namespace that a
  # test derives from (-Wsubobject-linkage): noise, as each is its own source.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(PD_TEST_PCH)
    get_property(owner GLOBAL PROPERTY PD_TEST_PCH_OWNER)
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${target} PRIVATE ${PD_TEST_PCH_HEADERS})
      set_property(GLOBAL PROPERTY PD_TEST_PCH_OWNER ${target})
    endif()
  endif()
  pd_test_watchdog(${target})
  if(WIN32)
    # The crash exit (a crash under wine would otherwise end the program with
    # exit code 0) and settings, device settings and temporary folders of its
    # own, so programs that run at the same time in the one prefix share none.
    pd_test_support_objects(pd_win32_test_objects tests/support/win32_crash_exit.cpp
                            tests/support/win32_test_folders.cpp)
    target_link_libraries(${target} PRIVATE pd_win32_test_objects)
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
