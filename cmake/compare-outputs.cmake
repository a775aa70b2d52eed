# Runs two commands (lists separated by ';', given as A and B) and fails
# unless both end with status 0 and write the same bytes:
#   cmake "-DA=prog;arg" "-DB=prog;arg" -DDIR=folder -P compare-outputs.cmake
execute_process(COMMAND ${A} WORKING_DIRECTORY ${DIR} OUTPUT_FILE ${DIR}/a.out
                RESULT_VARIABLE a_status ERROR_VARIABLE a_err)
execute_process(COMMAND ${B} WORKING_DIRECTORY ${DIR} OUTPUT_FILE ${DIR}/b.out
                RESULT_VARIABLE b_status ERROR_VARIABLE b_err)
if(NOT a_status EQUAL 0 OR NOT b_status EQUAL 0)
    message(FATAL_ERROR "status ${a_status} (${a_err}) and ${b_status} (${b_err})")
endif()
file(SHA256 ${DIR}/a.out a_sum)
file(SHA256 ${DIR}/b.out b_sum)
if(NOT a_sum STREQUAL b_sum)
    message(FATAL_ERROR "the two outputs differ:\n${A}\n${B}")
endif()
message(STATUS "${a_err}")
