// Which MSP430 flags an instruction reads and sets, for the translator's
// questions of which flags the instructions after a point still read.
#pragma once

#include "msp430_syntax.h"

namespace msp430_to_8086 {

// What the next instructions read of the flags.
constexpr unsigned FLAG_C = 1;
constexpr unsigned FLAG_ZN = 2;
constexpr unsigned FLAG_V = 4;
constexpr unsigned ALL_FLAGS = FLAG_C | FLAG_ZN | FLAG_V;

struct FlagEffect {
    unsigned reads = 0;
    unsigned sets = 0;
    bool ends = false;  // nothing after it sees these flags
};

FlagEffect flag_effect(const Line& line);

}  // namespace msp430_to_8086
