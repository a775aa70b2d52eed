# The page for the packages: brindlow.html, built with emscripten in a
# build folder of its own inside this one (web/), as the web preset builds
# it. On where the packages are made (BRINDLOW_PAGE); the web preset's own
# build is the one its browser test runs on.
option(BRINDLOW_PAGE "Build the page (brindlow.html) with emscripten and ship it" OFF)
if(BRINDLOW_PAGE)
    find_program(BRINDLOW_EMXX em++ REQUIRED)
    find_program(BRINDLOW_NODE node REQUIRED)
    find_file(BRINDLOW_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake REQUIRED
              PATHS /usr/share/emscripten/cmake/Modules/Platform NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    set(BRINDLOW_PAGE_FILE ${CMAKE_BINARY_DIR}/web/brindlow.html)
    # Its own build decides what is out of date: the step runs every time.
    add_custom_target(page ALL
        COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/web -G Ninja
            --toolchain ${BRINDLOW_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
            -DBRINDLOW_TESTS=OFF -DBRINDLOW_WERROR=${BRINDLOW_WERROR}
            "-DCMAKE_CXX_LINKER_LAUNCHER=env\;NODE_PATH=/usr/share/nodejs"
            -DCMAKE_CROSSCOMPILING_EMULATOR=${BRINDLOW_NODE}
        COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/web
        BYPRODUCTS ${BRINDLOW_PAGE_FILE}
        COMMENT "Building the page with emscripten"
        USES_TERMINAL)
endif()
