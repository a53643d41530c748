// msp430_to_8086 <MSP430 assembly in> <8086 assembly out>
#include <fstream>
#include <iostream>
#include <sstream>

#include "translator.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: msp430_to_8086 <input.s> <output.s>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "msp430_to_8086: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    msp430_to_8086::Result result = msp430_to_8086::translate(text.str());
    if (!result.ok) {
        std::cerr << argv[1] << ": " << result.error << "\n";
        return 1;
    }
    std::ofstream out(argv[2]);
    out << result.output;
    if (!out) {
        std::cerr << "msp430_to_8086: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
