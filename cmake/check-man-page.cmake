# Renders the man page with groff and fails on any warning; then, where
# mandoc is given, fails on anything its linter reports:
#   cmake -DGROFF=groff [-DMANDOC=mandoc] -DPAGE=brindlow.1 -P check-man-page.cmake
execute_process(COMMAND ${GROFF} -t -man -ww -z ${PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff reports on ${PAGE} (status ${result}):\n${warnings}")
endif()
if(MANDOC)
    execute_process(COMMAND ${MANDOC} -T lint ${PAGE}
                    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0 OR NOT report STREQUAL "")
        message(FATAL_ERROR "mandoc -T lint reports on ${PAGE} (status ${result}):\n${report}")
    endif()
endif()
