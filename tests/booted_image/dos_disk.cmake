# A copy of the DOS floppy SOURCE as DISK, with AUTOEXEC (DOS line ends) as
# its AUTOEXEC.BAT and PROGRAM as FPUSTATE.COM; WORK is a folder for the
# file on its way.
file(COPY_FILE ${SOURCE} ${DISK})
file(CHMOD ${DISK} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(READ ${AUTOEXEC} text)
string(REPLACE "\n" "\r\n" text "${text}")
set(folder ${WORK})
file(WRITE ${folder}/AUTOEXEC.BAT "${text}")
foreach(pair "${folder}/AUTOEXEC.BAT|::AUTOEXEC.BAT" "${PROGRAM}|::FPUSTATE.COM")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    execute_process(COMMAND ${MCOPY} -o -i ${DISK} ${from} ${to} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "mcopy ${from} to ${DISK} failed")
    endif()
endforeach()
