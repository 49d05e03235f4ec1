# Writes OUTPUT, the students' archive amulet-handout/: the pristine bench PRISTINE as
# src/main.cpp and in tools/pristine with its #include lines HEADER and the judge's source JUDGE,
# the students' CMakeLists.txt, CMakePresets.json and README.md from kit/handout, and the tools
# sources in FILES (comma-separated, relative to ROOT) that amulet-exhaustive needs.
get_filename_component(stage "${OUTPUT}.d" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
set(top "${stage}/amulet-handout")
file(MAKE_DIRECTORY "${top}/src" "${top}/tools")
configure_file("${PRISTINE}" "${top}/src/main.cpp" COPYONLY)
foreach(name CMakeLists.txt CMakePresets.json README.md)
  configure_file("${ROOT}/kit/handout/${name}" "${top}/${name}" COPYONLY)
endforeach()
foreach(name build_definition libclang localize_runtime student_search)
  configure_file("${ROOT}/cmake/${name}.cmake" "${top}/cmake/${name}.cmake" COPYONLY)
endforeach()
# The bench as handed out, which the judge and the bench's own program are built from whatever
# src/main.cpp comes to hold: its text, its #include lines, and the judge's source, the bench with
# its compass observed, named in the compiler's messages as tools/pristine/main.cpp.
configure_file("${PRISTINE}" "${top}/tools/pristine/main.cpp" COPYONLY)
configure_file("${HEADER}" "${top}/tools/pristine/bench.h" COPYONLY)
file(READ "${JUDGE}" judge)
string(REPLACE "\"${PRISTINE}\"" "\"tools/pristine/main.cpp\"" judge "${judge}")
file(WRITE "${top}/tools/pristine/judge.cpp" "${judge}")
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
