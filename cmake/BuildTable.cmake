# Reads src/builds/builds.table, the one list of the builds, and writes what
# is made from it: the identities, the header that lists them
# (builds/build_table.h) and dist/builds.txt.

set(_pd_build_columns ID FAMILY EXPORTS VERSION DISPLAY_NAME DEVICE_TOOL HWTOOL TOOL_DLL MAY_LACK OLDER DESCRIPTION)

# PD_BUILDS (the ids in the table's order) and, per id, PD_BUILD_<id>_<column>
# in the caller's scope; "-" reads as empty. EXPORTS and MAY_LACK are lists.
function(pd_read_build_table table)
  file(STRINGS "${table}" lines)
  list(LENGTH _pd_build_columns ncolumns)
  set(ids "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    string(REPLACE "|" ";" cols "${line}")
    list(LENGTH cols n)
    if(NOT n EQUAL ncolumns)
      message(FATAL_ERROR "build table: ${ncolumns} columns expected: ${line}")
    endif()
    list(GET cols 0 id)
    string(STRIP "${id}" id)
    if(NOT id MATCHES "^[a-z][a-z0-9]*(_[a-z0-9]+)*$" OR id IN_LIST ids)
      message(FATAL_ERROR "build table: bad or repeated id '${id}'")
    endif()
    list(APPEND ids ${id})
    set(i 0)
    foreach(column IN LISTS _pd_build_columns)
      list(GET cols ${i} value)
      string(STRIP "${value}" value)
      if(value STREQUAL "-")
        set(value "")
      endif()
      if(column STREQUAL "EXPORTS" OR column STREQUAL "MAY_LACK")
        string(REGEX REPLACE "[ \t]+" ";" value "${value}")
      endif()
      if(value MATCHES "[\"\\\\]")
        message(FATAL_ERROR "build table: ${id}: no quotes or backslashes in '${value}'")
      endif()
      set(PD_BUILD_${id}_${column} "${value}" PARENT_SCOPE)
      set(${column} "${value}")
      math(EXPR i "${i} + 1")
    endforeach()
    if(NOT FAMILY MATCHES "^(JavaBridge|Native)$")
      message(FATAL_ERROR "build table: ${id}: family '${FAMILY}' is neither JavaBridge nor Native")
    endif()
    if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+$")
      message(FATAL_ERROR "build table: ${id}: file version '${VERSION}' is not major.minor")
    endif()
    if(NOT OLDER MATCHES "^(yes|no)$")
      message(FATAL_ERROR "build table: ${id}: older is '${OLDER}', not yes or no")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  set(PD_BUILDS "${ids}" PARENT_SCOPE)
endfunction()

# The identity's name in C++: kBuild and the id in camel case (abc_t0 -> kBuildAbcT0).
function(pd_build_symbol id out)
  string(REPLACE "_" ";" parts "${id}")
  set(s "kBuild")
  foreach(p IN LISTS parts)
    string(SUBSTRING "${p}" 0 1 first)
    string(SUBSTRING "${p}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND s "${first}${rest}")
  endforeach()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# Under `outdir`, after pd_read_build_table: builds/identity_<id>.cpp, one a
# build (a DLL links its own alone), builds/build_list.cpp (kBuilds, all of
# them, for dbghost and the tests) and builds/build_table.h, which declares
# them. PD_BUILD_SOURCES in the caller's scope lists the sources.
function(pd_generate_build_identities outdir)
  set(note "// Generated from src/builds/builds.table")
  set(header "${note}: the builds' identities.\n#pragma once\n\nstruct TBuildIdentity;\n\n")
  set(symbols "")
  set(sources "")
  list(LENGTH PD_BUILDS count)
  foreach(id IN LISTS PD_BUILDS)
    pd_build_symbol(${id} symbol)
    list(APPEND symbols "&${symbol}")
    if(PD_BUILD_${id}_OLDER STREQUAL "yes")
      set(older true)
    else()
      set(older false)
    endif()
    list(JOIN PD_BUILD_${id}_MAY_LACK " " lacks)
    string(APPEND header "extern const TBuildIdentity ${symbol};\n")
    file(CONFIGURE OUTPUT "${outdir}/builds/identity_${id}.cpp" CONTENT "${note}: ${id}.dll's identity.
#include \"builds/build_identity.h\"

const TBuildIdentity ${symbol}{
    .id = \"${id}\",
    .family = TBuildFamily::${PD_BUILD_${id}_FAMILY},
    .displayName = \"${PD_BUILD_${id}_DISPLAY_NAME}\",
    .version = \"${PD_BUILD_${id}_VERSION}\",
    .deviceToolName = \"${PD_BUILD_${id}_DEVICE_TOOL}\",
    .hwtoolName = \"${PD_BUILD_${id}_HWTOOL}\",
    .toolDll = \"${PD_BUILD_${id}_TOOL_DLL}\",
    .mayLack = \"${lacks}\",
    .description = \"${PD_BUILD_${id}_DESCRIPTION}\",
    .olderBuild = ${older},
};
" @ONLY)
    list(APPEND sources "${outdir}/builds/identity_${id}.cpp")
  endforeach()
  list(JOIN symbols ", " symbol_list)
  string(APPEND header "\n// The number of builds, and each of them in the table's order.\ninline constexpr int kBuildCount = ${count};\nextern const TBuildIdentity* const kBuilds[kBuildCount];\n")
  file(CONFIGURE OUTPUT "${outdir}/builds/build_table.h" CONTENT "${header}" @ONLY)
  file(CONFIGURE OUTPUT "${outdir}/builds/build_list.cpp" CONTENT "${note}: every build.
#include \"builds/build_identity.h\"

const TBuildIdentity* const kBuilds[kBuildCount] = {${symbol_list}};
" @ONLY)
  list(APPEND sources "${outdir}/builds/build_list.cpp")
  set(PD_BUILD_SOURCES "${sources}" PARENT_SCOPE)
endfunction()

# dist/builds.txt for the scripts: one build a line, "id family".
function(pd_write_builds_list out)
  set(text "")
  foreach(id IN LISTS PD_BUILDS)
    string(APPEND text "${id} ${PD_BUILD_${id}_FAMILY}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()
