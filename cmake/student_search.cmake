# The student's search built as amulet-grade builds it, shared by the handout's build and the
# project's own. Needs AMULET_SEARCH_FLAGS (cmake/build_definition.cmake) and the targets amulet-read
# and amulet-graft.

# amulet_localized_object(OUTPUT TARGET OBJECTS_TARGET)
# Writes OUTPUT, OBJECTS_TARGET's object files joined into one whose names are all local but main
# and compass (cmake/localize_runtime.cmake), and TARGET to depend on it.
function(amulet_localized_object output target objects_target)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${objects_target}>,|>" -DOUTPUT=${output}
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/localize_runtime.cmake"
    DEPENDS ${objects_target} $<TARGET_OBJECTS:${objects_target}>
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/localize_runtime.cmake"
    COMMENT "Making the names of ${objects_target} its own"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${output}")
endfunction()

# amulet_student_search(SOURCE file PRISTINE file HEADER file JUDGE file DIR dir
#                       RUNTIME object RUNTIME_TARGET target EVALUATOR target LINK_OPTIONS flags...
#                       [NO_BENCH])
# From the student's SOURCE and the pristine bench PRISTINE (HEADER: its #include lines), builds
#   amulet                     the bench's own program (its compass and main) with the student's
#                              search, unless NO_BENCH;
#   amulet-exhaustive-search   the student's search with the search's runtime RUNTIME (localized);
#   amulet-exhaustive          the judge, from JUDGE: the pristine bench with its compass observed.
# SOURCE is read by amulet-graft with libclang, checked and written as the grader writes it; that
# text is compiled once, with the one build definition's flags and the bench's includes
# precompiled, and linked into both programs. What never changes (the readings of the pristine bench,
# the precompiled includes, the bench's program around the slot, the judge) is built once.
function(amulet_student_search)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_BENCH" "SOURCE;PRISTINE;HEADER;JUDGE;DIR;RUNTIME;RUNTIME_TARGET;EVALUATOR"
                        "LINK_OPTIONS")
  set(dir "${arg_DIR}")
  file(MAKE_DIRECTORY "${dir}")
  set(flags ${AMULET_SEARCH_FLAGS})
  # The warnings that the student's file is compiled with, never errors. Not -Wpedantic: it changes
  # what the compiler predefines (__cpp_runtime_arrays), so that g++ would refuse the bench's
  # precompiled includes, made with the grader's flags alone, and compile them again (0.15 s).
  set(warnings -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wno-unused-function -Wno-unused-parameter
      -Wno-unused-const-variable)
  set(pch "${dir}/reading.pch")
  set(reader_pch -include-pch "${pch}" -Xclang -fno-validate-pch)
  # The bench's includes, precompiled for the compiler and for libclang.
  add_custom_command(OUTPUT "${dir}/bench.h" "${dir}/bench.h.gch" "${pch}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${arg_HEADER}" "${dir}/bench.h"
    COMMAND "${CMAKE_CXX_COMPILER}" ${flags} -x c++-header "${dir}/bench.h" -o "${dir}/bench.h.gch"
    COMMAND amulet-read "${dir}/bench.h" --precompile "${pch}" -- ${flags}
    DEPENDS "${arg_HEADER}" amulet-read
    COMMENT "Precompiling the bench's includes"
    VERBATIM)
  # What the compiler reads in the pristine bench, and the bench's program around a slot declared only.
  set(bench_command)
  set(bench_outputs)
  if(NOT arg_NO_BENCH)
    set(bench_outputs "${dir}/bench.cpp")
    set(bench_command COMMAND amulet-graft --pristine "${arg_PRISTINE}" --pristine-reading "${dir}/pristine.json"
                              --bench "${dir}/bench.cpp")
  endif()
  add_custom_command(OUTPUT "${dir}/pristine.json" ${bench_outputs}
    COMMAND amulet-read "${arg_PRISTINE}" --output "${dir}/pristine.json" -- ${flags} ${reader_pch}
    ${bench_command}
    DEPENDS "${arg_PRISTINE}" "${pch}" amulet-read amulet-graft
    COMMENT "Reading the pristine bench"
    VERBATIM)
  # One target writes them, so that no two build them at once.
  add_custom_target(amulet_pristine_reading DEPENDS "${dir}/pristine.json" "${dir}/bench.h.gch")
  if(NOT arg_NO_BENCH)
    add_library(amulet_bench_around OBJECT "${dir}/bench.cpp")
    add_dependencies(amulet_bench_around amulet_pristine_reading)
    target_compile_options(amulet_bench_around PRIVATE ${flags})
    amulet_localized_object("${dir}/bench.o" amulet_bench_program amulet_bench_around)
  endif()

  # The student's file, grafted and compiled as the grader does it.
  add_custom_command(OUTPUT "${dir}/graded.cpp" "${dir}/graded.flags"
    COMMAND amulet-graft "${arg_SOURCE}" --pristine "${arg_PRISTINE}" --pristine-reading "${dir}/pristine.json"
            -o "${dir}/graded.cpp" --flags-out "${dir}/graded.flags" --header "${dir}/bench.h"
            -- ${flags} ${reader_pch}
    DEPENDS "${arg_SOURCE}" "${dir}/pristine.json" amulet-graft
    COMMENT "Reading src/main.cpp as the grader does"
    VERBATIM)
  add_custom_command(OUTPUT "${dir}/graded.o"
    COMMAND "${CMAKE_CXX_COMPILER}" ${flags} ${warnings} -pipe "@${dir}/graded.flags"
            -c "${dir}/graded.cpp" -o "${dir}/graded.o"
    DEPENDS "${dir}/graded.cpp" "${dir}/graded.flags" "${dir}/bench.h.gch"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Compiling src/main.cpp's search"
    VERBATIM)
  set_source_files_properties("${dir}/graded.o" "${dir}/bench.o" "${arg_RUNTIME}" PROPERTIES
    EXTERNAL_OBJECT TRUE GENERATED TRUE)

  add_custom_target(amulet_graded DEPENDS "${dir}/graded.o")
  add_dependencies(amulet_graded amulet_pristine_reading)

  add_executable(amulet-exhaustive-search "${dir}/graded.o" "${arg_RUNTIME}")
  add_dependencies(amulet-exhaustive-search amulet_graded ${arg_RUNTIME_TARGET})
  set_target_properties(amulet-exhaustive-search PROPERTIES LINKER_LANGUAGE CXX)
  target_link_options(amulet-exhaustive-search PRIVATE ${arg_LINK_OPTIONS})
  if(NOT arg_NO_BENCH)
    add_executable(amulet "${dir}/graded.o" "${dir}/bench.o")
    add_dependencies(amulet amulet_graded amulet_bench_program)
    set_target_properties(amulet PROPERTIES LINKER_LANGUAGE CXX)
    if(arg_LINK_OPTIONS MATCHES "-fuse-ld=lld")
      target_link_options(amulet PRIVATE -fuse-ld=lld -Wl,--threads=1)
    endif()
    target_link_libraries(amulet PRIVATE Threads::Threads)
  endif()

  add_executable(amulet-exhaustive "${arg_JUDGE}")
  target_compile_options(amulet-exhaustive PRIVATE -w)
  target_link_libraries(amulet-exhaustive PRIVATE ${arg_EVALUATOR})
  add_dependencies(amulet-exhaustive amulet-exhaustive-search)
  if(NOT arg_NO_BENCH)
    add_dependencies(amulet-exhaustive amulet)
  endif()
endfunction()
