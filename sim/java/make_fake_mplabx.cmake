# Generates a fake MPLAB X installation for the JVM tests:
#   <OUT>/host/DLL/MPLABX/MDBCore.jar         the host's "DLL\MPLABX" folder
#   <OUT>/ProgramFiles/Microchip/MPLABX/v6.00/mplab_platform/lib/nblibraries.properties
#   and every jar that the properties list (small real zip files).
# Run with: cmake -DOUT=<dir> -DMDBCORE=<MDBCore.jar> -P make_fake_mplabx.cmake
if(NOT OUT OR NOT MDBCORE)
  message(FATAL_ERROR "OUT and MDBCORE are required")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/host/DLL/MPLABX" "${OUT}/settings")
file(COPY_FILE "${MDBCORE}" "${OUT}/host/DLL/MPLABX/MDBCore.jar")

set(lib "${OUT}/ProgramFiles/Microchip/MPLABX/v6.00/mplab_platform/lib")
file(MAKE_DIRECTORY "${lib}")
file(WRITE "${lib}/nblibraries.properties"
"# Libraries of the IDE platform
libs.nb-platform.classpath=\\
    \${base}/platform/boot.jar;\\
    \${base}/platform/util.jar
libs.mdbcore.classpath=\\
    \${base}/mdbcore/mdbcore-api.jar
libs.other.classpath=\\
    \${base}/other/not-on-the-class-path.jar
libs.mplablibs.classpath=\${base}/mplablibs/mplab-common.jar
")
foreach(jar platform/boot platform/util mdbcore/mdbcore-api mplablibs/mplab-common)
  get_filename_component(dir "${lib}/${jar}.jar" DIRECTORY)
  get_filename_component(name "${jar}" NAME)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/${name}.txt" "${jar}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${name}.jar" --format=zip "${name}.txt"
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "cannot create ${jar}.jar")
  endif()
  file(REMOVE "${dir}/${name}.txt")
endforeach()
file(WRITE "${OUT}/stamp" "")
