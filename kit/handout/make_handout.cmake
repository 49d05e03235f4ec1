# Writes OUTPUT, the students' archive amulet-handout/: the pristine bench PRISTINE as
# src/main.cpp, the students' CMakeLists.txt, CMakePresets.json and README.md from kit/handout,
# and the tools sources in FILES (comma-separated, relative to ROOT) that amulet-exhaustive needs.
get_filename_component(stage "${OUTPUT}.d" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
set(top "${stage}/amulet-handout")
file(MAKE_DIRECTORY "${top}/src" "${top}/tools")
configure_file("${PRISTINE}" "${top}/src/main.cpp" COPYONLY)
foreach(name CMakeLists.txt CMakePresets.json README.md)
  configure_file("${ROOT}/kit/handout/${name}" "${top}/${name}" COPYONLY)
endforeach()
configure_file("${ROOT}/cmake/build_definition.cmake" "${top}/cmake/build_definition.cmake" COPYONLY)
configure_file("${ROOT}/tools/judge/bench_main.cpp" "${top}/tools/judge/bench_main.cpp" COPYONLY)
string(REPLACE "," ";" files "${FILES}")
foreach(file IN LISTS files)
  configure_file("${ROOT}/${file}" "${top}/${file}" COPYONLY)
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${OUTPUT}" amulet-handout
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${stage}")
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
