# Writes OUTPUT, the zip that an instructor uploads to Gradescope: setup.sh and run_autograder at
# its top, beside the project's sources (the bench, its build and the tools) that setup.sh builds.
get_filename_component(stage "${OUTPUT}.d" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
foreach(name setup.sh run_autograder)
  file(COPY "${ROOT}/kit/gradescope/${name}" DESTINATION "${stage}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
foreach(name CMakeLists.txt CMakePresets.json)
  file(COPY "${ROOT}/${name}" DESTINATION "${stage}")
endforeach()
foreach(dir bench cmake kit src tests tools)
  file(COPY "${ROOT}/${dir}" DESTINATION "${stage}")
endforeach()
file(GLOB entries RELATIVE "${stage}" "${stage}/*")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip ${entries}
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${stage}")
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
