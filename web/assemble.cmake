# One HTML file from the page's parts: the style, the script, the worker's
# script and the engine (its wasm inlined by the build) each put in place
# of its mark in page.html.
file(READ ${SOURCE}/page.html page)
file(READ ${SOURCE}/page.css css)
file(READ ${SOURCE}/page.js script)
file(READ ${SOURCE}/worker.js worker)
file(READ ${ENGINE} engine)
# Text that would end its element early, or make the parser look for a
# second end tag ("<!--" in a script), is refused.
foreach(part css script worker engine)
    foreach(mark "</script" "</style" "<!--")
        string(FIND "${${part}}" "${mark}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${part} holds ${mark}: it would end its element early")
        endif()
    endforeach()
endforeach()
string(REPLACE "@PAGE_CSS@" "${css}" page "${page}")
string(REPLACE "@PAGE_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@PAGE_WORKER@" "${worker}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@PAGE_ENGINE@" "${engine}" page "${page}")
file(WRITE ${OUT} "${page}")
