# Sets the free BIOS's default floppy drives to two 360 KB drives (11h) in the
# copy of config.inc named by FILE: both machines of the rig have them.
file(READ ${FILE} text)
string(REGEX REPLACE "%define DEFAULT_FLOPPIES [0-9A-Fa-f]+h" "%define DEFAULT_FLOPPIES 11h" changed "${text}")
if(changed STREQUAL text AND NOT text MATCHES "%define DEFAULT_FLOPPIES 11h")
    message(FATAL_ERROR "${FILE}: no DEFAULT_FLOPPIES setting to change")
endif()
# The copy keeps the shared source's read-only mode.
file(CHMOD ${FILE} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(WRITE ${FILE} "${changed}")
