# HARNESS.EXE is built by the host g++ with -m16 and GNU ld: 386 code, which is
# all it needs, since it runs only inside DOSBox. The product, COPTEST.EXE, is
# 8086 code from its own chain (src/pc/real/). This file gives the -m16 build
# to the folder that includes it: coptest_add_dos_executable() and the machine
# layer beside this file; the start-up is the product's.

# -m16 code runs on a 386 or later only; the compiler must be able to make it,
# the linker must know elf_i386, and link-time optimisation must work for it.
set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/m16_probe)
file(MAKE_DIRECTORY ${probe_dir})
file(WRITE ${probe_dir}/probe.cpp "extern \"C\" int probe() { return 16; }\n")
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -ffreestanding -flto -c probe.cpp -o probe.o
    WORKING_DIRECTORY ${probe_dir}
    RESULT_VARIABLE m16_result OUTPUT_QUIET ERROR_QUIET)
if(m16_result EQUAL 0)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -m16 -flto -nostdlib -no-pie -Wl,-e,probe probe.o -o probe.elf
        WORKING_DIRECTORY ${probe_dir}
        RESULT_VARIABLE m16_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(m16_result EQUAL 0)
    set(COPTEST_M16_BUILD ON)
else()
    set(COPTEST_M16_BUILD OFF)
    message(STATUS "HARNESS.EXE: ${CMAKE_CXX_COMPILER} cannot make -m16 code here; "
                   "the DOSBox tests are not built")
endif()

# On top of the 16-bit flags of src/: smallest code, arguments in registers
# (every 16-bit object of an executable shares this calling convention), no
# frame pointer, and the whole program optimised at link time.
set(COPTEST_M16_FLAGS ${COPTEST_16BIT_FLAGS} -DCOPTEST_REAL_PC -Oz -mregparm=3
    -fomit-frame-pointer)
set(COPTEST_M16_DIR ${CMAKE_CURRENT_LIST_DIR})

# coptest_add_dos_executable(<target> <output file>
#     SOURCES <C++ files>        compiled for link-time optimisation
#     ASM_SOURCES <C++ files>    top-level assembly only: their references to C++
#                                symbols must be seen by the link, so no LTO
#     [INCLUDES <dirs>] [SIZE_BUDGET <bytes>])
# Builds an MZ executable of -m16 code from the product's start-up, the machine
# layer beside this file and the given sources, and prints its size.
find_program(COPTEST_GNU_OBJCOPY objcopy REQUIRED)

function(coptest_add_dos_executable target output)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "SIZE_BUDGET" "SOURCES;ASM_SOURCES;INCLUDES")
    set(here ${COPTEST_M16_DIR})
    set(include_flags -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR})
    foreach(dir ${arg_INCLUDES})
        list(APPEND include_flags -I${dir})
    endforeach()
    set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects)
    set(objects)
    foreach(kind SOURCES ASM_SOURCES)
        if(kind STREQUAL "SOURCES")
            set(sources ${arg_SOURCES} ${here}/machine.cpp)
            set(lto -flto)
        else()
            set(sources ${arg_ASM_SOURCES})
            set(lto)
        endif()
        foreach(source ${sources})
            file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
            string(REPLACE "/" "_" name ${rel})
            set(object ${object_dir}/${name}.o)
            add_custom_command(
                OUTPUT ${object}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
                COMMAND ${CMAKE_CXX_COMPILER} ${COPTEST_M16_FLAGS} ${lto} ${include_flags}
                        -MD -MF ${object}.d -c ${source} -o ${object}
                DEPENDS ${source}
                DEPFILE ${object}.d
                COMMAND_EXPAND_LISTS VERBATIM
                COMMENT "-m16 ${rel} (${target})")
            list(APPEND objects ${object})
        endforeach()
    endforeach()
    # The start-up is the product's own (src/pc/real/startup.S), assembled
    # for the 32-bit stack pointer and calls of -m16 code.
    set(startup ${PROJECT_SOURCE_DIR}/src/pc/real/startup.S)
    set(object ${object_dir}/startup_m16.o)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
        COMMAND ${CMAKE_CXX_COMPILER} -m32 -x assembler-with-cpp -DCOPTEST_M16
                -MD -MF ${object}.d -c ${startup} -o ${object}
        DEPENDS ${startup}
        DEPFILE ${object}.d
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "-m16 src/pc/real/startup.S (${target})")
    list(APPEND objects ${object})

    get_filename_component(output_name ${output} NAME)
    set(map ${object_dir}/${output_name}.map)
    set(budget)
    if(arg_SIZE_BUDGET)
        set(budget -DBUDGET=${arg_SIZE_BUDGET})
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_CXX_COMPILER} ${COPTEST_M16_FLAGS} -flto -nostdlib -no-pie
                -Wl,-T,${COPTEST_DOS_LINKER_SCRIPT} -Wl,--orphan-handling=error
                -Wl,-Map,${map} -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -Wl,--build-id=none
                -o ${output}.elf ${objects}
        COMMAND ${COPTEST_GNU_OBJCOPY} -O binary ${output}.elf ${output}
        COMMAND ${CMAKE_COMMAND} -DFILE=${output} ${budget} -P ${COPTEST_DOS_SIZE_SCRIPT}
        DEPENDS ${objects} ${COPTEST_DOS_LINKER_SCRIPT}
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Linking ${output_name}")
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
