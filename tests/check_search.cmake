# The student's search in src/main.cpp, judged over every cell by amulet-exhaustive.
# Run as a test:  cmake "-DSAME_SLOT=amulet-graft;...;--same-slot;--;FLAG..." -DEXHAUSTIVE=...
#                       [-DEXHAUSTIVE_ARGS=a;b] -DSOURCE=... -P check_search.cmake
# Passes when amulet-exhaustive exits 0; fails with its report otherwise; prints a line
# beginning "Skipped:" (which the test takes for a skip) while the slot holds the placeholder, as
# libclang reads it (amulet-graft SOURCE ... --same-slot, which SAME_SLOT is but for SOURCE).
foreach(var IN ITEMS SAME_SLOT EXHAUSTIVE SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_search.cmake: -D${var}=... is missing")
  endif()
endforeach()

list(INSERT SAME_SLOT 1 "${SOURCE}")
execute_process(COMMAND ${SAME_SLOT} RESULT_VARIABLE same ERROR_VARIABLE why)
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
