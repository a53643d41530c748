// An MSP430 written from the architecture manual, for the random
// differential test: it runs the structured functions of random_functions.h
// (not their text, so that it shares no parser with the translator). Every
// two-operand and one-operand instruction clang uses and their emulated
// names, every addressing mode, the constant generators (R3 reads 0, #0, #1,
// #2, #4, #8 and #-1 are plain immediates here), byte operations that clear
// a register's high byte, and the flags with the V rules of each
// instruction. The runtime's helpers are modelled by what runtime.S says
// they compute.
#pragma once

#include <stdint.h>

#include <string>

#include "random_functions.h"

class Msp430Model {
  public:
    static constexpr uint16_t DATA = 0x4000;  // where `data` is
    static constexpr uint16_t STACK_TOP = 0xF000;
    static constexpr uint16_t SUBROUTINE = 0xC000;  // the address of a function's subroutine

    uint16_t r[16] = {};
    uint8_t memory[65536] = {};
    bool c = false, z = false, n = false, v = false;

    // Runs `f` from its first instruction to its return; false when it ran
    // longer than `steps` instructions or met something it cannot run
    // (what() says which).
    bool run(const random_functions::Function& f, long steps = 100000);
    const std::string& what() const { return what_; }

    uint16_t word(uint16_t address) const {
        return static_cast<uint16_t>(memory[address] | memory[(address + 1) & 0xFFFF] << 8);
    }
    void set_word(uint16_t address, uint16_t value) {
        memory[address] = static_cast<uint8_t>(value);
        memory[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    }

  private:
    bool run_list(const std::vector<random_functions::Instruction>& list,
                  const random_functions::Function& f, long& steps);
    uint16_t status() const;
    uint16_t address_of(const random_functions::Operand& op, bool byte, bool step);
    uint16_t read(const random_functions::Operand& op, bool byte, bool step);
    void write(const random_functions::Operand& op, bool byte, uint16_t value);
    void helper(const std::string& name);

    std::string what_;
};
