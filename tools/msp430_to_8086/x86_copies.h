// Size rules that look further than the line before: what BX, BP and the
// memory homes are known to hold along straight-line code, and which bytes
// are never read again (x86_effects.h).
#pragma once

#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

// A move into BX or BP of what it already holds is dropped; a word read of
// a memory home that a register holds reads the register instead. What is
// known is forgotten at every label, call and jump, and where a line
// changes the holder or the source. With `compares`, a word CMP or TEST
// with such a home compares the register instead.
std::vector<X86Line> forward_copies(const std::vector<X86Line>& code, bool compares = false);

// A word store to a memory home that the next use of that home, before any
// label, call, jump or return, overwrites whole.
std::vector<X86Line> drop_dead_home_stores(const std::vector<X86Line>& code);

// A high byte cleared that no way reads before it is written again; with
// `into_calls`, also one before a call of a function of the file that writes
// it before it reads it (an argument's high byte the callee never looks at).
std::vector<X86Line> drop_unread_high_bytes(const std::vector<X86Line>& code,
                                            bool into_calls = false);

}  // namespace msp430_to_8086
