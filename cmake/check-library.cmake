# What the shared library shows the system: only brindlow_* among its
# symbols, a SONAME, and no library needed beyond the C library's own:
#   cmake -DNM=nm -DOBJDUMP=objdump -DLIBRARY=libbrindlow.so.0 -P check-library.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
foreach(line IN LISTS symbols)
    # The version node itself shows as an absolute symbol.
    if(NOT line MATCHES " brindlow_[a-z_]+(@@BRINDLOW_0)?$" AND NOT line MATCHES " A BRINDLOW_0$")
        message(FATAL_ERROR "${LIBRARY} exports more than brindlow_*: ${line}")
    endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "SONAME +libbrindlow\\.so\\.0\n")
    message(FATAL_ERROR "${LIBRARY} has no SONAME libbrindlow.so.0")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
foreach(line IN LISTS needed)
    if(NOT line MATCHES "NEEDED +(libc\\.so\\.6|libm\\.so\\.6|ld-linux-x86-64\\.so\\.2)$")
        message(FATAL_ERROR "${LIBRARY} needs more than the C library: ${line}")
    endif()
endforeach()
