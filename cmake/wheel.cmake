# The Python package for pip, into the build folder (the wheel preset:
# build/wheel/): a wheel for this system with libbrindlow inside the
# package, under the platform tag the library earns; one for 64-bit Windows
# with brindlow.dll inside, from a mingw cross build of the library alone in
# windows/ below (Debian: g++-mingw-w64-x86-64-posix); and the sdist. The
# archives come from python/build_backend.py, the package's own backend.
option(BRINDLOW_WHEELS "Build the Python package's wheels and sdist (target wheels)" OFF)
if(NOT BRINDLOW_WHEELS)
    return()
endif()
find_program(BRINDLOW_WHEEL_PYTHON NAMES python3 REQUIRED DOC "Python 3.8 or later, for the wheels")
# The cross build runs nothing of its own: no Wine prefix is made for it.
find_program(BRINDLOW_FALSE NAMES false REQUIRED)
# The libraries go into the wheels without their debugging information.
find_program(BRINDLOW_STRIP NAMES strip REQUIRED)
find_program(BRINDLOW_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
set(stripped ${CMAKE_BINARY_DIR}/stripped)
set(backend ${PROJECT_SOURCE_DIR}/python/build_backend.py)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
add_custom_target(wheels ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stripped}
    COMMAND ${BRINDLOW_STRIP} -o ${stripped}/libbrindlow.so.1 $<TARGET_FILE:brindlow_library>
    COMMAND ${BRINDLOW_WHEEL_PYTHON} ${backend} wheel ${CMAKE_BINARY_DIR}
            ${stripped}/libbrindlow.so.1
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${windows_build} -G ${CMAKE_GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
            -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DBRINDLOW_WERROR=${BRINDLOW_WERROR}
            -DBRINDLOW_TESTS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=${BRINDLOW_FALSE}
    COMMAND ${CMAKE_COMMAND} --build ${windows_build} --target brindlow_library
    COMMAND ${BRINDLOW_MINGW_STRIP} -o ${stripped}/brindlow.dll ${windows_build}/brindlow.dll
    COMMAND ${BRINDLOW_WHEEL_PYTHON} ${backend} wheel ${CMAKE_BINARY_DIR}
            ${stripped}/brindlow.dll win_amd64
    COMMAND ${BRINDLOW_WHEEL_PYTHON} ${backend} sdist ${CMAKE_BINARY_DIR}
    DEPENDS brindlow_library ${backend} ${PROJECT_SOURCE_DIR}/python/brindlow/__init__.py
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
