#include "flag_analysis.h"

#include <optional>
#include <set>

#include "flag_effects.h"

namespace msp430_to_8086 {

std::vector<unsigned> flags_read_after(const FlowGraph& graph, const std::vector<Line>& lines) {
    size_t n = lines.size();
    std::vector<unsigned> after(n, 0);
    std::vector<unsigned> block_in(graph.blocks.size(), 0);
    // Backwards through one block from what its successors read: a line
    // reads before it what it reads itself and what is read after it that
    // it does not set. A conditional jump leads to its label and the next
    // block, jmp to its label only, a jump out of the file may be followed
    // by any read; a call, a return and a branch end the way (after a call
    // the flags are the callee's; where a branch goes, flag_effect assumes
    // every flag read). A section switch reads none: what follows it is
    // another piece.
    auto through_block = [&](size_t b) {
        const Block& block = graph.blocks[b];
        unsigned next_in = block.falls ? block_in[b + 1] : 0;
        unsigned at = next_in;  // read before the line after the one at hand
        for (size_t i = block.end; i-- > block.first;) {
            const Line& line = lines[i];
            unsigned out = 0, in = 0;
            if (line.kind == Line::DIRECTIVE && is_section_switch(line.text)) {
                in = 0;
            } else if (line.kind != Line::INSTRUCTION) {
                out = at;
                in = out;
            } else {
                FlagEffect e = flag_effect(line);
                if (line.text[0] == 'j') {
                    size_t t = graph.jump_target[i];
                    out = t < n ? block_in[graph.block_of_line[t]] : ALL_FLAGS;
                    if (line.text != "jmp") {
                        out |= next_in;
                    }
                } else if (!e.ends) {
                    out = at;
                }
                in = e.reads | (out & ~e.sets);
            }
            after[i] = out;
            at = in;
        }
        return at;
    };
    // A block is seen again whenever what a successor reads grows.
    std::set<size_t> pending;
    for (size_t b = 0; b < graph.blocks.size(); ++b) {
        pending.insert(b);
    }
    while (!pending.empty()) {
        auto last = std::prev(pending.end());
        size_t b = *last;
        pending.erase(last);
        unsigned in = through_block(b);
        if (in != block_in[b]) {
            block_in[b] = in;
            for (size_t p : graph.blocks[b].predecessors) {
                pending.insert(p);
            }
        }
    }
    return after;
}

FlagState meet(const std::vector<FlagState>& ways, bool carry_read_after) {
    FlagState s = ways[0];
    bool carries_differ = false, all_known = true;
    for (const FlagState& w : ways) {
        s.zn = s.zn && w.zn;
        s.v = s.v && w.v;
        carries_differ = carries_differ || w.carry != s.carry;
        all_known = all_known && w.carry != Carry::UNKNOWN;
    }
    if (carries_differ) {
        s.carry = all_known && carry_read_after ? Carry::DIRECT : Carry::UNKNOWN;
    }
    return s;
}

FlagEntries flag_entries(
    const FlowGraph& graph, const std::vector<unsigned>& read_after,
    const std::function<BlockExit(size_t block, FlagState entry,
                                  const std::vector<FlagState>& entries)>& translate) {
    size_t count = graph.blocks.size();
    FlagEntries result;
    result.at_block.assign(count, FlagState{});
    // What each block's translation left on its ways out, once translated.
    std::vector<std::optional<BlockExit>> exits(count);
    auto entry_of = [&](size_t b) {
        const Block& block = graph.blocks[b];
        if (!block.has_label) {
            // After a conditional jump: the state the jump left in the
            // block before, its fall.
            bool falls_in = b > 0 && graph.blocks[b - 1].falls && exits[b - 1];
            return falls_in ? exits[b - 1]->fall : FlagState{};
        }
        if (block.entered_from_outside) {
            return FlagState{};
        }
        std::vector<FlagState> ways;
        if (b > 0 && graph.blocks[b - 1].falls && exits[b - 1]) {
            ways.push_back(exits[b - 1]->fall);
        }
        for (size_t p : block.jumps_in) {
            if (!exits[p]) {
                continue;
            }
            // Each of p's jumps that goes to this block brings its state.
            size_t k = 0;
            for (size_t s : graph.blocks[p].successors) {
                if (k >= exits[p]->jumps.size()) {
                    break;
                }
                if (s == b) {
                    ways.push_back(exits[p]->jumps[k]);
                }
                ++k;
            }
        }
        if (ways.empty()) {
            bool reached = !block.jumps_in.empty() || (b > 0 && graph.blocks[b - 1].falls);
            return reached ? FlagState{Carry::DIRECT, true, true} : FlagState{};
        }
        return meet(ways, (read_after[block.label] & FLAG_C) != 0);
    };
    // In the order of the file first, so that most blocks are translated
    // once their ways in are; then wherever an entry changed.
    std::set<size_t> pending;
    for (size_t b = 0; b < count; ++b) {
        pending.insert(b);
    }
    size_t rounds = 0;
    const size_t most_rounds = 16 * (count + 1);
    while (!pending.empty()) {
        if (++rounds > most_rounds) {
            result.settled = false;
            break;
        }
        size_t b = *pending.begin();
        pending.erase(pending.begin());
        FlagState entry = entry_of(b);
        bool first_time = !exits[b];
        if (!first_time && entry == result.at_block[b]) {
            continue;
        }
        result.at_block[b] = entry;
        BlockExit exit = translate(b, entry, result.at_block);
        bool changed = first_time || exit.fall != exits[b]->fall || exit.jumps != exits[b]->jumps;
        exits[b] = exit;
        if (changed) {
            for (size_t s : graph.blocks[b].successors) {
                pending.insert(s);
            }
        }
    }
    return result;
}

}  // namespace msp430_to_8086
