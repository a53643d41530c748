# Settings of the WebAssembly build (emscripten), included by the top-level
# CMakeLists.txt before the system, the simulated PC and the run record.

# The simulated PC ends a run by throwing through the program, and
# Machine::run_program catches it. Emscripten's exceptions cost a call out to
# JavaScript around every call that has something to clean up on the way, in
# every function that has one (90 KB more of .wasm, and a quarter of the
# simulated PC's speed); so only run_program catches. Nothing in between needs
# its destructors run: the instance is dropped after the run.
set(COPTEST_WASM_CATCHING -sEXCEPTION_CATCHING_ALLOWED=[_ZN3sim7Machine11run_programEPFvvE])
add_compile_options(${COPTEST_WASM_CATCHING})
add_link_options(${COPTEST_WASM_CATCHING})

# The report is written with nlohmann's JSON, a header-only library. Its
# Debian package sits among the Linux headers, which must not come into a
# WebAssembly compile: only its own folder is copied into this build.
find_path(COPTEST_NLOHMANN_INCLUDE nlohmann/json.hpp
          PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT COPTEST_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev "
                        "(or set COPTEST_NLOHMANN_INCLUDE)")
endif()
set(nlohmann_copy ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${COPTEST_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${nlohmann_copy})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_copy})
