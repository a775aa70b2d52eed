# Renders the man page with groff and fails on any warning:
#   cmake -DGROFF=groff -DPAGE=brindlow.1 -P check-man-page.cmake
execute_process(COMMAND ${GROFF} -t -man -ww -z ${PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff reports on ${PAGE} (status ${result}):\n${warnings}")
endif()
