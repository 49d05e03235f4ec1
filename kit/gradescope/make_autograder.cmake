# Writes OUTPUT, the zip that an instructor uploads to Gradescope: setup.sh and run_autograder at
# its top, beside the sources that setup.sh builds amulet-grade from: the build, the kit's sources
# (tools/, cmake/, kit/handout/) and the bench as handed out (PRISTINE, written by amulet-pristine,
# never the instructor's own src/main.cpp). No tests, no fixtures, no benchmark scripts.
get_filename_component(stage "${OUTPUT}.d" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/src" "${stage}/kit")
foreach(name setup.sh run_autograder)
  file(COPY "${ROOT}/kit/gradescope/${name}" DESTINATION "${stage}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(COPY "${ROOT}/CMakeLists.txt" DESTINATION "${stage}")
foreach(dir cmake tools)
  file(COPY "${ROOT}/${dir}" DESTINATION "${stage}")
endforeach()
file(COPY "${ROOT}/kit/handout" DESTINATION "${stage}/kit")
configure_file("${PRISTINE}" "${stage}/src/main.cpp" COPYONLY)
file(GLOB entries RELATIVE "${stage}" "${stage}/*")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip ${entries}
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${stage}")
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
