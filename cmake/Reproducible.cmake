# Same commit, same bytes: the rules that make every win32 file in dist/
# independent of the build folder and of the time of the build. Loaded by the
# toolchain file after CMake's own platform rules (once per language, hence
# the guards), so they apply to every target of the win32 preset.

get_filename_component(_pd_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# No absolute path of the source or build tree in any object (__FILE__, debug
# information): both are written relative to the source tree, and a build
# tree outside it as "build/". __DATE__ and __TIME__ are refused outright.
set(_pd_compile_flags
  "-ffile-prefix-map=${_pd_source_root}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/ -Werror=date-time")
foreach(_pd_lang C CXX)
  if(NOT CMAKE_${_pd_lang}_FLAGS_INIT MATCHES "file-prefix-map")
    string(APPEND CMAKE_${_pd_lang}_FLAGS_INIT " ${_pd_compile_flags}")
  endif()
  # Static libraries without member dates, owners or modes.
  set(CMAKE_${_pd_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_pd_lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_pd_lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# No link time in the PE header or the export directory. A DLL's preferred
# load address is the linker's default, not a hash of the output file's full
# path (which moved every absolute address with the build folder).
foreach(_pd_kind EXE SHARED MODULE)
  if(NOT CMAKE_${_pd_kind}_LINKER_FLAGS_INIT MATCHES "no-insert-timestamp")
    string(APPEND CMAKE_${_pd_kind}_LINKER_FLAGS_INIT " -Wl,--no-insert-timestamp")
    if(NOT _pd_kind STREQUAL "EXE")
      string(APPEND CMAKE_${_pd_kind}_LINKER_FLAGS_INIT " -Wl,--disable-auto-image-base")
    endif()
  endif()
endforeach()
