// MSP430 registers whose fixed home is a word of memory (register_homes.h),
// given an 8086 register for the length of one function where that function
// leaves one free.
//
// The rule: in a function that names none of R8, R9 and R10, their 8086
// registers (DI, SI and CX) are free for it; R15, R14 and R11 (caller-saved,
// in memory) may live there. The calling convention holds at every call and
// exit as before: the free register, which is the caller's R8, R9 or R10, is
// pushed at the entry and popped at every exit; the value is written back to
// its memory home before every call and exit where the register holds a
// newer one (each of the three carries arguments or results), and after a call, which may change
// any caller-saved register, it is loaded again from memory before it is next read. Where ways meet
// with the value in the register on one and in memory on the other, the ways with it in the
// register write it back at their end.
//
// A function is left as it was where the push at its entry would move what
// it reads on the stack (its arguments there, or the stack pointer taken as
// a value), where it is entered other than at its label, leaves other than
// by a return, a branch or a jump, or returns from an interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "flow_graph.h"
#include "x86_registers.h"

namespace msp430_to_8086 {

// A function of the file: its entry label's line and the lines up to the
// next function or section switch.
struct FunctionSpan {
    size_t entry = 0;
    size_t end = 0;
};

std::vector<FunctionSpan> find_functions(const FlowGraph& graph, const std::vector<Line>& lines);

// MSP430 register -> the 8086 register it lives in for the function, or
// NONE where it keeps its fixed home.
using HomeChoice = std::array<X86, 16>;

// What the translation adds at each line of a function with a choice:
// masks of MSP430 registers (bit n for Rn).
struct HomeSync {
    uint16_t store_before = 0;  // written back to memory before the line
    uint16_t load_before = 0;   // loaded from memory before the line
    bool exit = false;          // the line leaves: the pops go before it
    uint16_t store_at_end = 0;  // at the end of the line's block (its last line only)
};

struct FunctionHomes {
    FunctionSpan span;
    HomeChoice choice{};          // all NONE: nothing given
    std::vector<HomeSync> lines;  // for span.entry .. span.end
    // What the function allows: the free 8086 registers and the memory
    // homes it names, with how often.
    std::vector<X86> free;
    std::array<int, 16> mentions{};
    std::array<int, 16> base_mentions{};  // to address through
    std::array<int, 16> byte_mentions{};  // by a byte instruction
    bool allowed = false;
};

// The registers each function allows, with nothing chosen yet.
std::vector<FunctionHomes> home_candidates(const FlowGraph& graph, const std::vector<Line>& lines);

// Makes `choice` the function's and works out its loads and stores.
void choose_homes(FunctionHomes& f, const HomeChoice& choice, const FlowGraph& graph,
                  const std::vector<Line>& lines);

// The bytes the choice costs in pushes, pops, loads and stores, and the
// bytes it saves (2 an access of a register that was memory, as an
// estimate of what the size rules then leave).
int estimated_gain(const FunctionHomes& f);

}  // namespace msp430_to_8086
