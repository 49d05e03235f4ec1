# Joins the search's runtime objects (OBJECTS, a ;-list) into one relocatable object at OUTPUT and
# makes each name that it defines local but main and compass, which the search's program needs:
# a name of the runtime's (amulet::post, say) can then never collide with one of the student's,
# whatever namespace they write. Definitions that the compiler may emit in several objects
# (inline functions, templates: weak symbols) stay as they are, so that the linker keeps one.
# Run with cmake -DCXX=... -DNM=... -DOBJCOPY=... -DOBJECTS=a.o|b.o -DOUTPUT=... -P localize_runtime.cmake
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
set(joined "${OUTPUT}.joined.o")
execute_process(COMMAND "${CXX}" -r -nostdlib -o "${joined}" ${OBJECTS} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not join the search's runtime: ${CXX} -r failed")
endif()
execute_process(COMMAND "${NM}" --defined-only --extern-only "${joined}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not list the search's runtime's names with ${NM}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(localized "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([TDBRC]) (.+)$")
    set(name "${CMAKE_MATCH_2}")
    if(NOT name STREQUAL "main" AND NOT name STREQUAL "_Z7compassiibb")
      string(APPEND localized "${name}\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUTPUT}.local" "${localized}")
execute_process(COMMAND "${OBJCOPY}" "--localize-symbols=${OUTPUT}.local" "${joined}" "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not make the search's runtime's names local with ${OBJCOPY}")
endif()
file(REMOVE "${joined}")
