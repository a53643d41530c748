// MSP430 programs built for mspdebug's simulator, an MSP430 model written
// elsewhere, and run there: the csmith programs, and the random C++
// functions whose translation disagrees with the host.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

struct SimulatorRun {
    bool started = false;                // mspdebug ran, loaded the program and showed its memory
    bool finished = false;               // the program set its done word within the step limit
    bool went_astray = false;            // the simulator met what is no instruction
    uint32_t result = 0;                 // the 32-bit value at the symbol read
    std::map<uint16_t, uint8_t> memory;  // the bytes shown, by address
    std::string output;                  // what mspdebug printed, for a message
};

// The program is quoted for the shell.
std::string shell_quote(const std::string& text);

// Assembles or compiles `source` for the MSP430 with `flags` into `object`;
// false with the compiler's output in `out`.
bool compile_for_simulator(const std::string& flags, const std::string& source,
                           const std::string& object, std::string& out);

// The routines clang calls for what the MSP430 has no instruction for
// (products, divisions, long shifts, memcpy and its kin), compiled into
// `work`; the objects, quoted for the shell and each after a space, are
// added to `objects`. False with the compiler's output in `out`.
bool build_simulator_helpers(const std::string& work, std::string& objects, std::string& out);

// Links `objects` (quoted, as build_simulator_helpers gives them) into `elf`
// at the simulator's addresses: code from 0x200, then its data, the reset
// vector at 0xFFFE.
bool link_for_simulator(const std::string& elf, const std::string& objects, std::string& out);

// Loads `elf` into `mspdebug sim`, steps at most `steps` instructions (the
// program switches the CPU off when it is done, which ends the stepping
// early in effect) and reads the 32-bit result at `symbol` and the word after
// it, which is 1 once the program is done; and the `length` bytes from
// `from` when length is not 0.
SimulatorRun run_on_simulator(const std::string& elf, uint64_t steps, const std::string& symbol,
                              uint16_t from = 0, uint16_t length = 0);
