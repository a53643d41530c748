# Prints the size of a built executable (-DFILE=...), and fails the build when
# it is over the budget given in bytes (-DBUDGET=...): the diagnostic must fit
# the machines' smallest boot floppies and memory, and a growth that passes
# unseen in a warning is found only there. The SHA-256 shows at a glance
# whether a change to the translator left the image as it was.
file(SIZE ${FILE} size)
file(SHA256 ${FILE} sha256)
string(SUBSTRING ${sha256} 0 16 digest)
get_filename_component(name ${FILE} NAME)
math(EXPR kib_tenths "(${size} * 10 + 512) / 1024")
math(EXPR kib "${kib_tenths} / 10")
math(EXPR tenth "${kib_tenths} % 10")
if(DEFINED BUDGET)
    math(EXPR left "${BUDGET} - ${size}")
    if(left LESS 0)
        # Removed, so that the next build does not take it for up to date.
        file(REMOVE ${FILE})
        message(FATAL_ERROR "${name}: ${size} bytes (${kib}.${tenth} KiB), over its budget of "
                            "${BUDGET} bytes; removed")
    else()
        message(STATUS "${name}: ${size} bytes (${kib}.${tenth} KiB), ${left} bytes under its budget, sha256 ${digest}")
    endif()
else()
    message(STATUS "${name}: ${size} bytes (${kib}.${tenth} KiB), sha256 ${digest}")
endif()
