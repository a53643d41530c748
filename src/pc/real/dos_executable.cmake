# What every MS-DOS executable of the build is made by, whichever compiler
# makes its code (COPTEST.EXE and the DOS-side tests: clang for the MSP430
# and the translator, src/pc/real/CMakeLists.txt; the DOSBox harness: g++
# -m16, emulators/dosbox/m16/dos16.cmake): where its objects go, how its
# assembly goes through the C preprocessor, and the link by dos_exe.ld into
# an MZ image whose size is printed and held to a budget.
set(COPTEST_DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/dos_exe.ld)
set(COPTEST_DOS_SIZE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/print_size.cmake)
find_program(COPTEST_GNU_OBJCOPY objcopy REQUIRED)

# coptest_dos_arguments(<ARGN of the caller>): the arguments every
# coptest_add_dos*_executable() takes, as arg_SOURCES, arg_ASM_SOURCES,
# arg_SIZE_BUDGET and, from INCLUDES, the compilers' include_flags.
macro(coptest_dos_arguments)
    cmake_parse_arguments(arg "" "SIZE_BUDGET" "SOURCES;ASM_SOURCES;INCLUDES" ${ARGN})
    set(include_flags -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR})
    foreach(dir ${arg_INCLUDES})
        list(APPEND include_flags -I${dir})
    endforeach()
endmacro()

# coptest_dos_object(<variable> <target> <source> [<object name>]): the object
# of <target> made from <source>, in the target's own folder of the build and
# named for the source's path in the repository unless named here.
function(coptest_dos_object variable target source)
    if(ARGC GREATER 3)
        set(name ${ARGV3})
    else()
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
        string(REPLACE "/" "_" name ${rel})
        set(name ${name}.o)
    endif()
    set(${variable} ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects/${name} PARENT_SCOPE)
endfunction()

# coptest_dos_assemble(<target> <source> <object> [<flags>...]): assembles
# <source> through the C preprocessor into the 32-bit ELF object <object>
# whose code the linker script places in the 16-bit image.
function(coptest_dos_assemble target source object)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
        COMMAND ${CMAKE_CXX_COMPILER} -m32 -x assembler-with-cpp ${ARGN}
                -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Assembling ${rel} (${target})")
endfunction()

# coptest_dos_image(<target> <output> OBJECTS <objects>...
#     LINKER <linker and its own flags>... [THROUGH_DRIVER] [SIZE_BUDGET <bytes>])
# Links <objects> by dos_exe.ld into <output> (an MZ image, the ELF beside it
# and the map among the objects) and prints its size, failing over the budget;
# <target> builds it. THROUGH_DRIVER: the linker is a compiler driver, which
# takes the linker's options as -Wl,<option>.
function(coptest_dos_image target output)
    cmake_parse_arguments(PARSE_ARGV 2 arg "THROUGH_DRIVER" "SIZE_BUDGET" "OBJECTS;LINKER")
    get_filename_component(output_name ${output} NAME)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects/${output_name}.map)
    set(link_options --script=${COPTEST_DOS_LINKER_SCRIPT} --orphan-handling=error -Map=${map}
        -znoexecstack --no-warn-rwx-segments)
    if(arg_THROUGH_DRIVER)
        list(TRANSFORM link_options PREPEND -Wl,)
    endif()
    set(budget)
    if(arg_SIZE_BUDGET)
        set(budget -DBUDGET=${arg_SIZE_BUDGET})
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${arg_LINKER} ${link_options} -o ${output}.elf ${arg_OBJECTS}
        COMMAND ${COPTEST_GNU_OBJCOPY} -O binary ${output}.elf ${output}
        COMMAND ${CMAKE_COMMAND} -DFILE=${output} ${budget} -P ${COPTEST_DOS_SIZE_SCRIPT}
        DEPENDS ${arg_OBJECTS} ${COPTEST_DOS_LINKER_SCRIPT}
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Linking ${output_name}")
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
