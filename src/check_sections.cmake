# Fails when the system object has a writable section that the simulated PC
# would not put back before a run.
execute_process(COMMAND objdump -h ${OBJECT} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${OBJECT}")
endif()
string(REGEX MATCHALL "[ \t]+[0-9]+ [^ \t\n]+[ \t]+[0-9a-f]+[^\n]*\n[^\n]*" entries "${table}")
foreach(entry ${entries})
    string(REGEX MATCH "^[ \t]+[0-9]+ ([^ \t\n]+)" _ "${entry}")
    set(section ${CMAKE_MATCH_1})
    if(entry MATCHES "ALLOC" AND NOT entry MATCHES "READONLY" AND NOT entry MATCHES "CODE"
       AND NOT section MATCHES "^coptest_(data|bss)$")
        message(FATAL_ERROR "writable section ${section} in the system object: "
                            "the simulated PC would not reload it")
    endif()
endforeach()
