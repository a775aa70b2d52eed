# What the shared library shows the system: only brindlow_* among its
# symbols, each of them in the package's symbols file and no other there, a
# SONAME, and no library needed beyond the C library's own:
#   cmake -DNM=nm -DOBJDUMP=objdump -DLIBRARY=libbrindlow.so.1
#         -DSYMBOLS=libbrindlow1.symbols -P check-library.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
set(exported)
foreach(line IN LISTS symbols)
    # The version node itself shows as an absolute symbol.
    if(line MATCHES " (brindlow_[a-z_]+)(@@BRINDLOW_1)?$")
        list(APPEND exported ${CMAKE_MATCH_1})
    elseif(NOT line MATCHES " A BRINDLOW_1$")
        message(FATAL_ERROR "${LIBRARY} exports more than brindlow_*: ${line}")
    endif()
endforeach()
file(STRINGS ${SYMBOLS} listed REGEX "^ brindlow_")
list(TRANSFORM listed REPLACE "^ (brindlow_[a-z_]+)@BRINDLOW_1 .*$" "\\1")
list(SORT exported)
list(SORT listed)
if(NOT exported STREQUAL listed)
    message(FATAL_ERROR "the symbols file lists ${listed}\nbut the library exports ${exported}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "SONAME +libbrindlow\\.so\\.1\n")
    message(FATAL_ERROR "${LIBRARY} has no SONAME libbrindlow.so.1")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
foreach(line IN LISTS needed)
    if(NOT line MATCHES "NEEDED +(libc\\.so\\.6|libm\\.so\\.6|ld-linux-x86-64\\.so\\.2)$")
        message(FATAL_ERROR "${LIBRARY} needs more than the C library: ${line}")
    endif()
endforeach()
