# Makes the floppy image IMAGE: a 360 KB FAT12 disk with the boot sector
# BOOT_SECTOR, the stand-in STAND_IN in its first STAND_IN_SECTORS data
# sectors (marked bad), COPTEST.EXE (EXE), README.TXT (README, given DOS line
# ends) and an empty TAIL.TXT. Prints the sizes of the boot sector's code and
# of the stand-in.
get_filename_component(folder ${IMAGE} DIRECTORY)
set(work ${folder}/floppy)
file(MAKE_DIRECTORY ${work})
set(building ${IMAGE}.part)
file(REMOVE ${building})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(failed)
        file(REMOVE ${building})
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed: ${said}")
    endif()
endfunction()

# The boot sector's code and texts end where its last progbits section
# before the signature stops (nasm's map, in hexadecimal from 7C00h).
file(STRINGS ${BOOT_SECTOR}.map stops REGEX "progbits +\\.data$")
string(REGEX MATCH "^ *[0-9A-Fa-f]+ +[0-9A-Fa-f]+ +([0-9A-Fa-f]+)" matched "${stops}")
math(EXPR boot_bytes "0x${CMAKE_MATCH_1} - 0x7C00")
file(SIZE ${STAND_IN} stand_in_bytes)
math(EXPR kept "${STAND_IN_SECTORS} * 512")
# Its stack follows the file in memory and must lie in the sectors the boot
# sector loads too.
file(STRINGS ${STAND_IN}.map stack REGEX "nobits +\\.bss$")
string(REGEX MATCH "^ *[0-9A-Fa-f]+ +[0-9A-Fa-f]+ +([0-9A-Fa-f]+)" matched "${stack}")
if(NOT matched)
    message(FATAL_ERROR "${STAND_IN}.map: no .bss section")
endif()
math(EXPR stand_in_end "0x${CMAKE_MATCH_1}")
if(stand_in_end GREATER kept)
    message(FATAL_ERROR "the stand-in with its stack (${stand_in_end} bytes) is larger than "
            "its ${kept} bytes")
endif()

run(${MFORMAT} -C -i ${building} -f 360 -B ${BOOT_SECTOR} -N C0F7E575 -v COPTEST ::)
run(${PYTHON} ${PLACE} ${building} ${STAND_IN} ${STAND_IN_SECTORS})
file(READ ${README} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${work}/README.TXT "${text}")
file(WRITE ${work}/TAIL.TXT "")
run(${MCOPY} -i ${building} ${EXE} ::COPTEST.EXE)
run(${MCOPY} -i ${building} ${work}/README.TXT ::README.TXT)
run(${MCOPY} -i ${building} ${work}/TAIL.TXT ::TAIL.TXT)
file(RENAME ${building} ${IMAGE})

message(STATUS "coptest.img: boot sector ${boot_bytes} of 510 bytes, "
        "stand-in ${stand_in_bytes} of ${kept} bytes (${stand_in_end} with its stack)")
