# cmake -DOBJDUMP=... -DPROGRAMS="a;b" -DSTATIC_RUNTIME=ON|OFF -P not_linked.cmake
# Fails when a program is linked with a library it is to open only when it needs it (SQLite,
# libpq) or, with the C++ run-time library linked in, with the shared libstdc++.
set(refused libsqlite3 libpq)
if(STATIC_RUNTIME)
    list(APPEND refused libstdc++ libgcc_s)
endif()
foreach(program ${PROGRAMS})
    execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} -p ${program} failed")
    endif()
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
    foreach(library ${refused})
        string(REPLACE "+" "\\+" pattern "${library}")
        if(needed MATCHES "NEEDED +${pattern}")
            message(FATAL_ERROR "${program} is linked with ${library}: ${needed}")
        endif()
    endforeach()
endforeach()
message(STATUS "linked only with: ${needed}")
