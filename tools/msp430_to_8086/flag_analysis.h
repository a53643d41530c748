// What the translator knows of the flags, found over the flow graph
// (flow_graph.h) by worklists to a fixed point: backwards, which flags are
// still read after each line on some path; forwards, what the 8086 flags
// hold for the MSP430 at every block's entry.
#pragma once

#include <functional>
#include <vector>

#include "flow_graph.h"

namespace msp430_to_8086 {

enum class Carry {
    DIRECT,    // CF holds the MSP430 carry
    INVERTED,  // CF holds its inverse: a borrow, after a subtraction or compare
    NOT_ZERO,  // the MSP430 carry is "result not zero": ZF inverted
    UNKNOWN,
};

// What the 8086 flags mean for the MSP430 at one point: how the carry is
// held, and whether ZF and SF, and OF, hold Z and N, and V.
struct FlagState {
    Carry carry = Carry::UNKNOWN;
    bool zn = false;
    bool v = false;

    bool operator==(const FlagState&) const = default;
};

// Line -> the flags (FLAG_C, FLAG_ZN, FLAG_V) that a later instruction reads
// before anything sets them, on some path from after that line.
std::vector<unsigned> flags_read_after(const FlowGraph& graph, const std::vector<Line>& lines);

// The states a block's translation leaves on its ways out: each jump's, in
// the order of the jumps, and the fall's into the next block.
struct BlockExit {
    std::vector<FlagState> jumps;
    FlagState fall;
};

// The state agreed where the ways in meet: Z, N and V where all hold them;
// the carry as they all hold it, or, where they hold it differently, as
// itself when it is read after the label (the ways that hold it otherwise
// convert it on their edge) and unknown else.
FlagState meet(const std::vector<FlagState>& ways, bool carry_read_after);

struct FlagEntries {
    std::vector<FlagState> at_block;  // the state at each block's entry
    bool settled = true;
};

// The forward fixed point. `translate` gives what a block's translation
// leaves on its ways out, from a state at its entry and the entries known so
// far (its jumps may convert the carry for their targets, which does not
// change what they bring). A block is translated again whenever the state
// at its entry changes. A block reached from outside, or reached by no way,
// knows nothing; one whose ways in are not yet translated takes the best
// state, which later rounds can only lower to what the ways bring.
FlagEntries flag_entries(
    const FlowGraph& graph, const std::vector<unsigned>& read_after,
    const std::function<BlockExit(size_t block, FlagState entry,
                                  const std::vector<FlagState>& entries)>& translate);

}  // namespace msp430_to_8086
