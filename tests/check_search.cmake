# The student's search in src/main.cpp, judged over every cell by amulet-exhaustive.
# Run as a test:  cmake -DSPLICE=... -DEXHAUSTIVE=... [-DEXHAUSTIVE_ARGS=a;b] -DSOURCE=... -DPLACEHOLDER=...
#                       -P check_search.cmake
# Passes when amulet-exhaustive exits 0; fails with its report otherwise; prints a line
# beginning "Skipped:" (which the test takes for a skip) while the slot holds the placeholder.
foreach(var IN ITEMS SPLICE EXHAUSTIVE SOURCE PLACEHOLDER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_search.cmake: -D${var}=... is missing")
  endif()
endforeach()

execute_process(COMMAND "${SPLICE}" "${SOURCE}" --same-body "findAmulet=${PLACEHOLDER}"
  RESULT_VARIABLE same ERROR_VARIABLE why)
if(same EQUAL 0)
  message("Skipped: findAmulet still holds the placeholder; write your search, then run the tests to check it")
  return()
endif()
if(NOT same EQUAL 1)
  message(FATAL_ERROR "cannot read findAmulet in ${SOURCE}: ${why}")
endif()

execute_process(COMMAND "${EXHAUSTIVE}" ${EXHAUSTIVE_ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
message("${report}${errors}")
if(status EQUAL 1)
  message(FATAL_ERROR "The search in findAmulet (${SOURCE}) fails amulet-exhaustive; its report above names "
                      "the cells. Replay one with: ${EXHAUSTIVE} --cell ROW COL")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "amulet-exhaustive could not judge the search in findAmulet (${SOURCE}): ${status}")
endif()
