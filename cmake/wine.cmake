# Runs Windows programs built here under Wine: the tests through CTest and
# the demo. The prefix lives in the build folder and is made at configure
# time, as a new prefix prints to the console on its first start.
find_program(BRINDLOW_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine
             DOC "Wine, to run the Windows build's programs")
if(NOT BRINDLOW_WINE)
    message(WARNING "Wine not found: the Windows build's tests cannot run here")
    return()
endif()
set(BRINDLOW_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(wine_env WINEPREFIX=${BRINDLOW_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
if(NOT EXISTS ${BRINDLOW_WINEPREFIX}/system.reg)
    message(STATUS "Creating the Wine prefix ${BRINDLOW_WINEPREFIX}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${BRINDLOW_WINE} wineboot -i
                    OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${wine_env} ${BRINDLOW_WINE})
