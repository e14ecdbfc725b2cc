# Puts the style, the page's script and the compiled runtime into the page,
# so the player is one file. Run with cmake -P; see CMakeLists.txt.
#
# The script is page.js with each of its marker lines (@page/, a file's
# name, @) replaced by that part from the folder PARTS; every part in the
# folder is named there exactly once, so that none is left out or doubled.
# Lines that hold only a comment are the source's, not the page's, and are
# left out of it: the script is split and explained for its readers at no
# cost to the page's.
file(READ ${PAGE} page)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${RUNTIME} runtime)

file(GLOB parts RELATIVE ${PARTS} ${PARTS}/*.js)
foreach(part ${parts})
    set(marker "@page/${part}@")
    string(FIND "${script}" "${marker}" first)
    string(FIND "${script}" "${marker}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "page.js must name ${marker} once")
    endif()
    file(READ ${PARTS}/${part} text)
    string(REPLACE "${marker}" "${text}" script "${script}")
endforeach()
string(REGEX MATCH "@page/[^@\n]*@" unknown "${script}")
if(NOT unknown STREQUAL "")
    message(FATAL_ERROR "page.js names ${unknown}, which is not in ${PARTS}")
endif()

# A line that starts with // is a comment as long as no text of the script
# spans lines: its template literals, the one kind of text that may, each
# end on the line they start.
string(REGEX REPLACE "`[^`\n]*`" "" unpaired "${script}")
string(FIND "${unpaired}" "`" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "a template literal of the page's script spans lines or is unpaired")
endif()
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" script "${script}")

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
