# What each step of the translator's back end gives: COPTEST.EXE linked again
# from the build's own objects, with the clang output of each source
# translated anew with steps left out (msp430_to_8086 --without STEP), its
# size, and, where the MAME rig was built, the SA run's instructions and
# exit on epc (mame_wait_benchmark with that image).
#
# -DTRANSLATOR= -DOBJECTS=<the image's object folder> -DWORK=<a folder>
# -DAS= -DLD= -DOBJCOPY= -DLINKER_SCRIPT= [-DMAME_WAIT=<mame_wait_benchmark>]
set(steps home-registers copies dead-stores high-bytes byte-swap jumps-past-labels carry-reads
    zero-reads bp-zero-stores immediates-added-last leaf-routines repeated-home-stores
    repeated-constants high-bytes-into-calls compares-with-copies high-byte-ors)
# Each row leaves out the steps after it in this list.
set(names "typed instructions alone" "+ registers for memory homes"
    "+ copies along straight-line code" "+ dead stores to memory homes dropped"
    "+ unread high bytes dropped" "+ a byte swapped into the high half loaded there"
    "+ a call before labels and a return as a jump" "+ the carry read from CF alone"
    "+ the zero flag read from ZF alone" "+ zero stores through BX made through BP"
    "+ an immediate taken after the other operand" "+ the machine layer's small routines pasted"
    "+ a home's constant not stored again" "+ a register's constant not loaded again"
    "+ high bytes the called function never reads"
    "+ a compare with a home made with its copy"
    "+ a service number ORed into AH moved there")

file(STRINGS ${OBJECTS}/objects.txt objects)
list(LENGTH steps step_count)
set(row 0)
set(previous "")
message("COPTEST.EXE by the translator's steps (bytes; with the MAME rig, the SA run on epc):")
while(row LESS_EQUAL step_count)
    set(without)
    set(index ${row})
    while(index LESS step_count)
        list(GET steps ${index} step)
        list(APPEND without --without ${step})
        math(EXPR index "${index} + 1")
    endwhile()
    set(dir ${WORK}/row${row})
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    set(linked)
    foreach(object ${objects})
        string(REGEX REPLACE "\\.o$" ".msp430.s" msp430 ${object})
        if(EXISTS ${msp430})
            get_filename_component(name ${object} NAME_WE)
            set(i8086 ${dir}/${name}.8086.s)
            set(out ${dir}/${name}.o)
            execute_process(COMMAND ${TRANSLATOR} ${without} ${msp430} ${i8086}
                            RESULT_VARIABLE failed)
            if(NOT failed)
                execute_process(COMMAND ${AS} --32 -o ${out} ${i8086} RESULT_VARIABLE failed)
            endif()
            if(failed)
                message(FATAL_ERROR "translating ${msp430} ${without} failed")
            endif()
            list(APPEND linked ${out})
        else()
            list(APPEND linked ${object})
        endif()
    endforeach()
    execute_process(COMMAND ${LD} -m elf_i386 -T ${LINKER_SCRIPT} --orphan-handling=error
                            --gc-sections -z noexecstack --no-warn-rwx-segments
                            -Map ${dir}/COPTEST.EXE.map -o ${dir}/COPTEST.EXE.elf ${linked}
                    RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND ${OBJCOPY} -O binary ${dir}/COPTEST.EXE.elf ${dir}/COPTEST.EXE
                        RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "linking ${dir}/COPTEST.EXE failed")
    endif()
    file(SIZE ${dir}/COPTEST.EXE size)
    # The first row's digest: the image with every step of the back end left out.
    file(SHA256 ${dir}/COPTEST.EXE sha256)
    string(SUBSTRING ${sha256} 0 16 digest)
    set(change "")
    if(NOT previous STREQUAL "")
        math(EXPR change "${size} - ${previous}")
    endif()
    set(previous ${size})
    set(figures "")
    if(MAME_WAIT)
        execute_process(COMMAND ${MAME_WAIT} ${dir}/COPTEST.EXE ${dir}/COPTEST.EXE.map
                        OUTPUT_VARIABLE report RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "the MAME run of ${dir}/COPTEST.EXE failed:\n${report}")
        endif()
        string(REGEX MATCH "exit of the SA run +([0-9.]+) s" exit_line "${report}")
        set(exit_time ${CMAKE_MATCH_1})
        string(REGEX MATCH "the program's own: ([0-9]+), the ROM BIOS's: ([0-9]+) \\(([0-9.]+)"
               own_line "${report}")
        set(figures "  own ${CMAKE_MATCH_1}, BIOS ${CMAKE_MATCH_2} (${CMAKE_MATCH_3}), exit ${exit_time} s")
    endif()
    list(GET names ${row} name)
    string(LENGTH "${name}" length)
    math(EXPR pad "50 - ${length}")
    string(REPEAT " " ${pad} spaces)
    if(row EQUAL 0)
        set(change "sha256 ${digest}")
    endif()
    message("  ${name}${spaces}${size} ${change}${figures}")
    math(EXPR row "${row} + 1")
endwhile()
