# Puts the author's panel (the preview's script and style) into kem-check as
# two strings, so that a reader's page, made from the web player, never
# holds it. Run with cmake -P; see CMakeLists.txt.
file(READ ${SCRIPT} script)
file(READ ${STYLE} style)
foreach(part script style)
    string(TOLOWER "${${part}}" lower)
    string(FIND "${lower}" "</s" closing)
    string(FIND "${lower}" "<!--" comment)
    string(FIND "${${part}}" ")kem-panel\"" delimiter)
    if(NOT closing EQUAL -1 OR NOT comment EQUAL -1 OR NOT delimiter EQUAL -1)
        message(FATAL_ERROR "the preview's ${part} holds \"</s\", \"<!--\" or the string's end")
    endif()
endforeach()
file(WRITE ${OUT}.new
    "// Made by src/check/embed.cmake from src/web/preview.js and preview.css.\n"
    "#include \"check/preview.hpp\"\n"
    "const char *const preview_script = R\"kem-panel(${script})kem-panel\";\n"
    "const char *const preview_style = R\"kem-panel(${style})kem-panel\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
