// The machine layer's small leaf routines (src/pc/real/machine.S) pasted at
// their calls. The coprocessor's take the address of their operand in AX: a
// call costs the load of AX, the CALL, the move into BX and the RET around
// one or two coprocessor instructions, which can address the operand
// themselves. So
//
//     movw $x, %ax             fwait
//     call <fld32>        ->   flds x
//
// The others are an instruction or two on registers (CLI, OUT, PUSHF and
// POP AX), shorter than the CALL to them.
//
// The bodies are a table here, written as in machine.S; the translator's
// tests compare the two (leaf_routine_differences), so that the code pasted
// is the routine's to the instruction.
#pragma once

#include <string>
#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

struct LeafRoutine {
    const char* name;  // the routine's symbol
    const char* body;  // its lines as machine.S writes them, one per '\n', the RET last
    // Pasted at every call, even where the body is longer: the program then
    // never calls the routine, and the link leaves it out.
    bool every_call = false;
};

// The routines that may be pasted, in machine.S's order.
const std::vector<LeafRoutine>& leaf_routines();

// A body read and checked for the form that can be pasted: no label, jump
// or call; the RET last and only there; either `movw %ax, %bx` first, then
// coprocessor instructions and NOPs with BX only as the whole address of a
// memory operand, "(%bx)"; or instructions on registers alone that read
// only AX and DX, change only AX, DX, BX, BP and the flags, and leave the
// stack as they found it (and the coprocessor's without an operand). False,
// with why, for any other.
struct LeafBody {
    std::vector<X86Line> lines;  // without the RET
    bool takes_address = false;  // it starts with movw %ax, %bx
};
bool read_leaf_body(const LeafRoutine& routine, LeafBody& body, std::string& why);

// Each call of a leaf routine replaced by its body where that is no longer
// in bytes than the call and the load of AX just before it (at every call
// for a routine marked every_call):
//   movw $x, %ax       the body addresses x itself (x a symbol or a number)
//   movw %si, %ax      ... through SI, DI or BX, the register it came in;
//   movw src, %ax      src moved into BX instead of AX, for the rest;
// and with no such load the body whole, its movw %ax, %bx included; a jump
// to a leaf routine (a tail call) likewise, with a RET behind the body. The
// load of AX goes: the routines give nothing back, and AX (R12) is not kept
// across a call, so the translated code never reads what a call left there.
// The flags are untouched either way (none of the lines changes them).
std::vector<X86Line> paste_leaf_routines(const std::vector<X86Line>& code);

// Where machine.S (its text) and the table differ: a routine of the table
// missing there, or its lines there (from its ROUTINE line to the next
// ROUTINE or .section, comments and blank lines left out, spaces as one)
// not the table's. Empty when they agree.
std::vector<std::string> leaf_routine_differences(const std::string& machine_layer);

}  // namespace msp430_to_8086
