// msp430_to_8086 [--without STEP]... <MSP430 assembly in> <8086 assembly out>
//
// STEP is a step of the back end to leave out, to measure what it gives:
// home-registers, copies, dead-stores, high-bytes, byte-swap, jumps-past-labels,
// carry-reads, zero-reads, bp-zero-stores, immediates-added-last, leaf-routines,
// repeated-home-stores, repeated-constants, high-bytes-into-calls,
// compares-with-copies, high-byte-ors.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "translator.h"

int main(int argc, char** argv) {
    msp430_to_8086::Steps steps;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--without") {
            if (i + 1 == argc || !msp430_to_8086::leave_out(steps, argv[i + 1])) {
                std::cerr << "msp430_to_8086: --without takes one of home-registers, copies, "
                             "dead-stores, high-bytes, byte-swap, jumps-past-labels, carry-reads, "
                             "zero-reads, bp-zero-stores, immediates-added-last, leaf-routines, "
                             "repeated-home-stores, repeated-constants, high-bytes-into-calls, "
                             "compares-with-copies, high-byte-ors\n";
                return 2;
            }
            ++i;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::cerr << "usage: msp430_to_8086 [--without STEP]... <input.s> <output.s>\n";
        return 2;
    }
    std::ifstream in(files[0]);
    if (!in) {
        std::cerr << "msp430_to_8086: cannot read " << files[0] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    msp430_to_8086::Result result = msp430_to_8086::translate(text.str(), steps);
    if (!result.ok) {
        std::cerr << files[0] << ": " << result.error << "\n";
        return 1;
    }
    std::ofstream out(files[1]);
    out << result.output;
    if (!out) {
        std::cerr << "msp430_to_8086: cannot write " << files[1] << "\n";
        return 1;
    }
    return 0;
}
