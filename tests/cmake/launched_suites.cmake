# Each emulator suite (a fixture of TEST_F in SOURCES) is one launch of the
# emulator that runs all of its scenarios, so each suite is one CTest test,
# PREFIX.Suite, and the launches can run side by side.
#
#   coptest_add_launched_suites(TARGET PREFIX LABEL TIMEOUT SOURCES...)
function(coptest_add_launched_suites target prefix label timeout)
    set(suites)
    foreach(source ${ARGN})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} lines REGEX "^TEST_F\\(")
        foreach(line ${lines})
            string(REGEX REPLACE "^TEST_F\\(([A-Za-z0-9_]+),.*" "\\1" suite "${line}")
            list(APPEND suites ${suite})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    foreach(suite ${suites})
        add_test(NAME ${prefix}.${suite} COMMAND ${target} --gtest_filter=${suite}.*)
        set_tests_properties(${prefix}.${suite} PROPERTIES LABELS ${label} TIMEOUT ${timeout})
    endforeach()
endfunction()
