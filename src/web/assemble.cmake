# Puts the style, the page's script and the compiled runtime into the page,
# so the player is one file. Run with cmake -P; see CMakeLists.txt.
file(READ ${PAGE} page)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${RUNTIME} runtime)

# Inlined text must not close its element early.
foreach(part style script runtime)
    string(TOLOWER "${${part}}" lower)
    string(FIND "${lower}" "</s" closing)
    string(FIND "${lower}" "<!--" comment)
    if(NOT closing EQUAL -1 OR NOT comment EQUAL -1)
        message(FATAL_ERROR "the ${part} holds \"</s\" or \"<!--\" and cannot be inlined")
    endif()
endforeach()

foreach(marker KEM_STYLE KEM_SCRIPT KEM_RUNTIME)
    string(FIND "${page}" "@${marker}@" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "page.html lacks @${marker}@")
    endif()
endforeach()
string(REPLACE "@KEM_STYLE@" "${style}" page "${page}")
string(REPLACE "@KEM_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@KEM_RUNTIME@" "${runtime}" page "${page}")
file(WRITE ${OUT} "${page}")
