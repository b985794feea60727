# Copies a page or an icon as sent to a browser: without its comments, the
# indentation and the blank lines, which the source keeps for its readers.
# Every line break stays, so no script's statement runs into the next.
# Emscripten 3.1.6's own HTML minifier fails, and 3.1.69 has none.
#   cmake -DIN=FILE -DOUT=FILE -P minify_markup.cmake
file(READ ${IN} text)
# HTML and XML comments, and an XML declaration, which an icon needs not.
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" text "${text}")
string(REGEX REPLACE "<\\?xml[^?]*\\?>" "" text "${text}")
# Comments in a stylesheet, and script lines that are only a comment.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "\\1" text "${text}")
# Indentation, spaces at a line's end, and the lines left empty.
string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
string(REGEX REPLACE "^\n+" "" text "${text}")
file(WRITE ${OUT} "${text}")
