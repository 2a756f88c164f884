# Files built into the program as byte arrays, so nothing has to be shipped
# or found beside the executable:
#   caldris_embed(<target> <file> <symbol>)
# adds a source to <target> that defines
#   extern const unsigned char <symbol>[];
#   extern const unsigned long <symbol>Size;
# The source is written when CMake runs, and again whenever the file changes.
function(caldris_embed target file symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(CONCAT content
    "// Made from ${file} by cmake/embed.cmake.\n"
    "extern const unsigned char ${symbol}[];\n"
    "extern const unsigned long ${symbol}Size;\n"
    "const unsigned char ${symbol}[] = {\n${bytes}};\n"
    "const unsigned long ${symbol}Size = ${size};\n")
  # Written only when it changed, so an unchanged file compiles no more.
  file(CONFIGURE OUTPUT "${out}" CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
