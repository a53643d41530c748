// Runs a linked MSP430 program on mspdebug's simulator, an MSP430 model
// written elsewhere, and reads what a csmith program left in memory.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

struct SimulatorRun {
    bool started = false;      // mspdebug ran, loaded the program and showed its memory
    bool finished = false;     // main returned within the step limit
    bool went_astray = false;  // the simulator met what is no instruction
    uint32_t checksum = 0;
    std::map<uint16_t, uint8_t> memory;  // the bytes shown, by address
    std::string output;                  // what mspdebug printed, for a message
};

// Loads `elf` into `mspdebug sim`, steps at most `steps` instructions (the
// program switches the CPU off once main returns, which ends the stepping
// early in effect) and reads csmith_checksum and csmith_done, and the
// `length` bytes from `from` when length is not 0.
SimulatorRun run_on_simulator(const std::string& mspdebug, const std::string& elf, uint64_t steps,
                              uint16_t from = 0, uint16_t length = 0);
