// The control flow of a translation unit's code as basic blocks of its
// MSP430 lines, with the edges between them. Each block is translated into
// 8086 lines as a whole; the flags the translation must know at a block's
// entry, and which flags are read after each line, are found over these
// edges (flag_analysis.h).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "msp430_syntax.h"

namespace msp430_to_8086 {

struct Block {
    size_t first = 0;  // its lines are [first, end)
    size_t end = 0;
    // The line of the label that starts it, or end of lines when it starts
    // otherwise (after a jump, at a section switch).
    size_t label = 0;
    bool has_label = false;
    // The way on into the next block, when the last instruction does not
    // end the flow (a jump, a branch, a return) and a section switch does
    // not come between.
    bool falls = false;
    // Reached from places this file does not show: the address of its label
    // is taken (a jump table, a call, data), or the label is global.
    bool entered_from_outside = false;
    // Blocks that jump to it (jmp, a conditional jump, br #label); the
    // block before it is a predecessor too when it falls.
    std::vector<size_t> jumps_in;
    std::vector<size_t> predecessors;
    std::vector<size_t> successors;
    // It ends in a jump to a label outside the file, where every flag may
    // be read.
    bool jumps_out = false;
};

struct FlowGraph {
    std::vector<Block> blocks;
    std::vector<size_t> block_of_line;
    // The line of the label that the jump on a line goes to ("1f" and "1b"
    // are the next and the previous label "1"), or the number of lines for
    // a target outside the file and for lines that do not jump.
    std::vector<size_t> jump_target;
};

bool is_section_switch(const std::string& directive);
// Whether a section switch goes to code (.text, .section .text...).
bool is_code_section(const std::string& directive);

FlowGraph build_flow_graph(const std::vector<Line>& lines);

}  // namespace msp430_to_8086
