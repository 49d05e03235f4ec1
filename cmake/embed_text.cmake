# Writes OUTPUT: a C++ source defining `const char* const NAME` (in namespace amulet) as the whole
# text of INPUT, so that a tool carries a file it was built with.
file(READ "${INPUT}" text)
set(delimiter "amuletEmbedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the text that would end its own literal")
endif()
file(WRITE "${OUTPUT}" "// Written by cmake/embed_text.cmake from ${INPUT}; do not edit.\n"
  "namespace amulet {\nextern const char* const ${NAME};\n"
  "const char* const ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n} // namespace amulet\n")
