# The page for the packages: brindlow.html, built with emscripten in a
# build folder of its own inside this one (web/), by the web preset itself
# (its toolchain and settings), when the packages are made (BRINDLOW_PAGE).
# The web preset's own build is the one its browser tests run on.
option(BRINDLOW_PAGE "Build the page (brindlow.html) with emscripten and ship it" OFF)
if(BRINDLOW_PAGE)
    find_program(BRINDLOW_EMXX em++ REQUIRED)
    set(BRINDLOW_PAGE_FILE ${CMAKE_BINARY_DIR}/web/brindlow.html)
    # Its own build decides what is out of date: the step runs every time.
    add_custom_target(page ALL
        COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} --preset web -B ${CMAKE_BINARY_DIR}/web
        COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/web
        BYPRODUCTS ${BRINDLOW_PAGE_FILE}
        COMMENT "Building the page with emscripten"
        USES_TERMINAL)
endif()
