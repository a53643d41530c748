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
# layer beside this file and the given sources, and prints its size; the
# objects, the start-up's assembly and the link are those of every DOS
# executable (src/pc/real/dos_executable.cmake).
include(${PROJECT_SOURCE_DIR}/src/pc/real/dos_executable.cmake)

function(coptest_add_dos_executable target output)
    coptest_dos_arguments(${ARGN})
    set(objects)
    foreach(kind SOURCES ASM_SOURCES)
        if(kind STREQUAL "SOURCES")
            set(sources ${arg_SOURCES} ${COPTEST_M16_DIR}/machine.cpp)
            set(lto -flto)
        else()
            set(sources ${arg_ASM_SOURCES})
            set(lto)
        endif()
        foreach(source ${sources})
            coptest_dos_object(object ${target} ${source})
            get_filename_component(object_dir ${object} DIRECTORY)
            file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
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
    coptest_dos_object(object ${target} ${startup} startup_m16.o)
    coptest_dos_assemble(${target} ${startup} ${object} -DCOPTEST_M16)
    list(APPEND objects ${object})
    coptest_dos_image(${target} ${output} OBJECTS ${objects} SIZE_BUDGET ${arg_SIZE_BUDGET}
                      LINKER ${CMAKE_CXX_COMPILER} ${COPTEST_M16_FLAGS} -flto -nostdlib -no-pie
                             -Wl,--build-id=none
                      THROUGH_DRIVER)
endfunction()
