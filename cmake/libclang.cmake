# libclang 14's C API (Debian's libclang-14-dev), found where llvm-config-14 puts it: sets
# LIBCLANG_INCLUDE_DIR and LIBCLANG_LIBRARY.
find_program(LLVM_CONFIG NAMES llvm-config-14 llvm-config)
if(LLVM_CONFIG)
  execute_process(COMMAND "${LLVM_CONFIG}" --prefix OUTPUT_VARIABLE llvm_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_path(LIBCLANG_INCLUDE_DIR clang-c/Index.h HINTS "${llvm_prefix}/include" /usr/lib/llvm-14/include REQUIRED)
find_library(LIBCLANG_LIBRARY NAMES clang clang-14 HINTS "${llvm_prefix}/lib" /usr/lib/llvm-14/lib REQUIRED)
