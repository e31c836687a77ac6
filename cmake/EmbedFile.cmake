# bt_embed_file(<file> <symbol> <output.cpp>): compiles a file's bytes in as
# `extern const unsigned char <symbol>[]` and `extern const int <symbol>Size`. The source is
# written at configure time only when its text changes, so configuring a built tree again (as the
# run script does at every start) leaves it, and what links it, up to date.
function(bt_embed_file file symbol output)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  file(CONFIGURE OUTPUT ${output}
       CONTENT "extern const unsigned char ${symbol}[] = { ${bytes} };\nextern const int ${symbol}Size = ${size};\n"
       @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
