#include "home_registers.h"

#include <set>

#include "msp430_syntax.h"

namespace msp430_to_8086 {
namespace {

constexpr uint16_t bit(int reg) {
    return static_cast<uint16_t>(1u << reg);
}

// The memory homes that may be given a register. Each of them carries
// arguments and results somewhere (R11 the top word of a 64-bit argument of
// the runtime's helpers), so each must be in memory at every call and exit.
constexpr uint16_t GIVEN = bit(11) | bit(14) | bit(15);

struct Use {
    uint16_t reads = 0;
    uint16_t writes = 0;
    uint16_t bases = 0;  // read to address through
    uint16_t bytes = 0;  // read or written by a byte instruction
};

void add_operand(Use& u, const Operand& op, bool read, bool write, bool byte) {
    if (op.reg < 4) {
        return;
    }
    if (op.kind == Operand::REGISTER) {
        if (read) {
            u.reads |= bit(op.reg);
        }
        if (write) {
            u.writes |= bit(op.reg);
        }
        if (byte) {
            u.bytes |= bit(op.reg);
        }
    } else if (op.is_memory()) {
        u.reads |= bit(op.reg);
        u.bases |= bit(op.reg);
        if (op.kind == Operand::AUTOINCREMENT) {
            u.writes |= bit(op.reg);
        }
    }
}

// The MSP430 registers an instruction reads and writes, calls aside.
Use use_of(const Line& line) {
    Use u;
    if (line.kind != Line::INSTRUCTION) {
        return u;
    }
    const std::string& m = line.text;
    const std::vector<Operand>& ops = line.operands;
    bool b = line.byte;
    if (ops.size() == 2) {
        add_operand(u, ops[0], true, false, b);
        bool compare = m == "cmp" || m == "bit";
        add_operand(u, ops[1], m != "mov", !compare, b);
    } else if (ops.size() == 1) {
        bool writes_only = m == "clr" || m == "pop";
        bool reads_only = m == "tst" || m == "push" || m == "call" || m == "br" || m[0] == 'j';
        add_operand(u, ops[0], !writes_only, !reads_only, b);
    }
    return u;
}

bool is_exit(const Line& line, const FlowGraph& g, const FunctionSpan& span, size_t i) {
    if (line.kind != Line::INSTRUCTION) {
        return false;
    }
    if (line.text == "ret") {
        return true;
    }
    if (line.text == "br" || line.text == "jmp") {
        size_t t = g.jump_target[i];
        return t < span.entry || t >= span.end;
    }
    return false;
}

// Whether the stack as the function sees it stays where it was with a word
// pushed at the entry: the stack pointer moved only by pushes, pops and
// literal adds and subtracts, read only to address what the function
// itself pushed, back where it started at each exit, and the same on every
// way into a block.
bool stack_stays_own(const FlowGraph& g, const std::vector<Line>& lines, const FunctionSpan& span,
                     size_t first_block, size_t end_block) {
    std::vector<long> depth(g.blocks.size(), -1);
    depth[first_block] = 0;
    for (size_t b = first_block; b < end_block; ++b) {
        if (depth[b] < 0) {
            // Reached only by later blocks' jumps (a loop's body placed
            // after its test): those blocks are looked at in a second round.
            continue;
        }
        long d = depth[b];
        for (size_t i = g.blocks[b].first; i < g.blocks[b].end; ++i) {
            const Line& line = lines[i];
            if (line.kind != Line::INSTRUCTION) {
                continue;
            }
            const std::string& m = line.text;
            const std::vector<Operand>& ops = line.operands;
            size_t size = line.byte ? 1 : 2;
            bool sp_destination = false;
            for (size_t k = 0; k < ops.size(); ++k) {
                const Operand& op = ops[k];
                if (op.reg != SP) {
                    continue;
                }
                if (op.kind == Operand::AUTOINCREMENT) {
                    return false;
                }
                if (op.kind == Operand::INDEXED || op.kind == Operand::INDIRECT) {
                    long at = 0;
                    if (op.kind == Operand::INDEXED && !parse_literal(op.expr, at)) {
                        return false;
                    }
                    if (at < 0 || at + static_cast<long>(size) > d) {
                        return false;  // above what the function pushed
                    }
                } else if (op.kind == Operand::REGISTER) {
                    if (k + 1 != ops.size()) {
                        return false;  // the stack pointer as a value
                    }
                    sp_destination = true;
                }
            }
            if (m == "push") {
                d += 2;
            } else if (m == "pop") {
                d -= 2;
            }
            if (sp_destination) {
                long n = 0;
                bool literal = ops.size() == 2 && ops[0].kind == Operand::IMMEDIATE &&
                               parse_literal(ops[0].expr, n);
                if (m == "add" && literal) {
                    d -= n;
                } else if (m == "sub" && literal) {
                    d += n;
                } else if (m == "incd" || m == "decd" || m == "inc" || m == "dec") {
                    long step = (m == "incd" || m == "decd") ? 2 : 1;
                    d += m[0] == 'i' ? -step : step;
                } else {
                    return false;
                }
            }
            if (d < 0 || (is_exit(line, g, span, i) && d != 0)) {
                return false;
            }
        }
        for (size_t s : g.blocks[b].successors) {
            if (s < first_block || s >= end_block) {
                continue;
            }
            if (depth[s] >= 0 && depth[s] != d) {
                return false;
            }
            if (depth[s] < 0) {
                depth[s] = d;
                if (s < b) {
                    b = s - 1;  // look at it now
                }
            }
        }
    }
    for (size_t b = first_block; b < end_block; ++b) {
        if (depth[b] < 0 && !g.blocks[b].predecessors.empty()) {
            return false;
        }
    }
    return true;
}

bool allowed(const FlowGraph& g, const std::vector<Line>& lines, const FunctionSpan& span) {
    size_t first_block = g.block_of_line[span.entry];
    size_t end_block = span.end < lines.size() ? g.block_of_line[span.end] : g.blocks.size();
    if (!g.blocks[first_block].predecessors.empty()) {
        return false;  // jumped back to, or fallen into from before
    }
    for (size_t b = first_block; b < end_block; ++b) {
        const Block& block = g.blocks[b];
        if (b != first_block && block.entered_from_outside) {
            return false;
        }
        for (size_t p : block.predecessors) {
            if (p < first_block || p >= end_block) {
                return false;
            }
        }
        bool reached = b == first_block || !block.predecessors.empty();
        if (block.falls && b + 1 >= end_block && reached) {
            return false;  // runs on into what follows
        }
    }
    for (size_t i = span.entry; i < span.end; ++i) {
        const Line& line = lines[i];
        if (line.kind != Line::INSTRUCTION) {
            continue;
        }
        if (line.text == "reti") {
            return false;
        }
        bool conditional = line.text[0] == 'j' && line.text != "jmp";
        size_t t = g.jump_target[i];
        if (conditional && (t < span.entry || t >= span.end)) {
            return false;
        }
        // A branch through a register given one would read it after the pops.
        if (line.text == "br" && !line.operands.empty() &&
            line.operands[0].kind != Operand::IMMEDIATE && line.operands[0].reg >= 4 &&
            (bit(line.operands[0].reg) & GIVEN)) {
            return false;
        }
    }
    return stack_stays_own(g, lines, span, first_block, end_block);
}

}  // namespace

std::vector<FunctionSpan> find_functions(const FlowGraph& graph, const std::vector<Line>& lines) {
    (void)graph;
    std::set<std::string> names;
    for (const Line& line : lines) {
        if (line.kind != Line::DIRECTIVE) {
            continue;
        }
        const std::string& d = line.text;
        size_t at = d.find("@function");
        if (d.rfind(".type", 0) == 0 && at != std::string::npos) {
            size_t start = d.find_first_not_of(" \t", 5);
            size_t comma = d.find(',', start);
            names.insert(d.substr(start, comma - start));
        } else if (d.rfind(".globl", 0) == 0) {
            size_t start = d.find_first_not_of(" \t", 6);
            names.insert(d.substr(start, d.find_last_not_of(" \t") + 1 - start));
        }
    }
    std::vector<FunctionSpan> spans;
    bool in_code = true;
    auto close = [&](size_t at) {
        if (!spans.empty() && spans.back().end == 0) {
            spans.back().end = at;
        }
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::DIRECTIVE && is_section_switch(line.text)) {
            close(i);
            in_code = is_code_section(line.text);
        } else if (line.kind == Line::LABEL && in_code && names.count(line.text)) {
            close(i);
            spans.push_back(FunctionSpan{i, 0});
        }
    }
    close(lines.size());
    return spans;
}

std::vector<FunctionHomes> home_candidates(const FlowGraph& graph, const std::vector<Line>& lines) {
    std::vector<FunctionHomes> out;
    for (const FunctionSpan& span : find_functions(graph, lines)) {
        FunctionHomes f;
        f.span = span;
        f.choice.fill(X86::NONE);
        f.lines.assign(span.end - span.entry, HomeSync{});
        for (size_t i = span.entry; i < span.end; ++i) {
            for (const Operand& op : lines[i].operands) {
                if (op.reg >= 0 && op.kind != Operand::IMMEDIATE && op.kind != Operand::ABSOLUTE) {
                    ++f.mentions[op.reg];
                    f.base_mentions[op.reg] += op.is_memory() ? 1 : 0;
                    f.byte_mentions[op.reg] += lines[i].byte && !op.is_memory() ? 1 : 0;
                }
            }
        }
        static const X86 FREE[] = {X86::DI, X86::SI, X86::CX};  // R8, R9, R10's
        for (int r = 8; r <= 10; ++r) {
            if (f.mentions[r] == 0) {
                f.free.push_back(FREE[r - 8]);
            }
        }
        f.allowed = !f.free.empty() && allowed(graph, lines, span);
        out.push_back(f);
    }
    return out;
}

void choose_homes(FunctionHomes& f, const HomeChoice& choice, const FlowGraph& g,
                  const std::vector<Line>& lines) {
    f.choice = choice;
    f.lines.assign(f.span.end - f.span.entry, HomeSync{});
    uint16_t given = 0;
    for (int r = 0; r < 16; ++r) {
        if (choice[r] != X86::NONE) {
            given |= bit(r);
        }
    }
    if (given == 0) {
        return;
    }
    const FunctionSpan& span = f.span;
    size_t first_block = g.block_of_line[span.entry];
    size_t end_block = span.end < lines.size() ? g.block_of_line[span.end] : g.blocks.size();
    size_t count = end_block - first_block;
    // For each given register: whether its 8086 register holds its value,
    // and whether its memory home does; at least one of them does.
    struct State {
        uint16_t in_register = 0xFFFF;
        uint16_t in_memory = 0xFFFF;
    };
    std::vector<State> out(count);
    std::vector<uint16_t> store_at_end(count, 0);
    std::vector<bool> done(count, false);
    // Each round can only lower a block's state or add a write-back, so
    // the rounds end; the bound is a guard that leaves the function as it
    // was should they not.
    size_t rounds = 0;
    for (bool changed = true; changed; ++rounds) {
        if (rounds > 4 * count + 8) {
            f.choice.fill(X86::NONE);
            f.lines.assign(f.span.end - f.span.entry, HomeSync{});
            return;
        }
        changed = false;
        for (size_t k = 0; k < count; ++k) {
            size_t b = first_block + k;
            const Block& block = g.blocks[b];
            State s;
            if (k == 0) {
                s.in_register = 0;
            } else {
                for (size_t p : block.predecessors) {
                    if (!done[p - first_block]) {
                        continue;
                    }
                    s.in_register &= out[p - first_block].in_register;
                    s.in_memory &= out[p - first_block].in_memory;
                }
                // Where neither holds it on every way, the ways without it in
                // memory write it back at their end.
                uint16_t lost = given & ~(s.in_register | s.in_memory);
                if (lost) {
                    for (size_t p : block.predecessors) {
                        uint16_t add = lost & ~out[p - first_block].in_memory;
                        if (done[p - first_block] && add) {
                            store_at_end[p - first_block] |= add;
                            changed = true;
                        }
                    }
                    s.in_memory |= lost;
                }
            }
            for (size_t i = block.first; i < block.end; ++i) {
                HomeSync& sync = f.lines[i - span.entry];
                sync = HomeSync{};
                const Line& line = lines[i];
                if (line.kind != Line::INSTRUCTION) {
                    continue;
                }
                Use u = use_of(line);
                sync.load_before = u.reads & given & ~s.in_register;
                s.in_register |= sync.load_before;
                bool call = line.text == "call";
                sync.exit = is_exit(line, g, span, i);
                if (call || sync.exit) {
                    sync.store_before = given & ~s.in_memory;
                    s.in_memory |= sync.store_before;
                }
                if (call) {
                    s.in_register &= ~given;  // caller-saved: the callee may change them
                    s.in_memory |= given;
                }
                s.in_register |= u.writes & given;
                s.in_memory &= ~(u.writes & given);
            }
            // The write-back at the end goes before the block's closing jump,
            // or after its last line where it falls.
            if (store_at_end[k]) {
                size_t last = block.end;
                for (size_t i = block.first; i < block.end; ++i) {
                    if (lines[i].kind == Line::INSTRUCTION) {
                        last = i;
                    }
                }
                const Line* l = last < block.end ? &lines[last] : nullptr;
                bool jump = l && (l->text[0] == 'j' || l->text == "br");
                uint16_t add = store_at_end[k] & ~s.in_memory;
                if (jump) {
                    f.lines[last - span.entry].store_before |= add;
                } else {
                    f.lines[block.end - 1 - span.entry].store_at_end |= add;
                }
                s.in_memory |= store_at_end[k];
            }
            if (!done[k] || out[k].in_register != s.in_register ||
                out[k].in_memory != s.in_memory) {
                changed = true;
            }
            out[k] = s;
            done[k] = true;
        }
    }
}

int estimated_gain(const FunctionHomes& f) {
    int gain = 0;
    int pushes = 0;
    for (int r = 0; r < 16; ++r) {
        X86 x = f.choice[r];
        if (x == X86::NONE) {
            continue;
        }
        ++pushes;
        // A register for a word of memory: 2 bytes an access. SI and DI
        // address by themselves, where a memory home is loaded into BX
        // first; they have no byte halves, so a byte access gains nothing.
        bool pointer = x == X86::SI || x == X86::DI;
        gain += 2 * f.mentions[r];
        gain += pointer ? 2 * f.base_mentions[r] - 2 * f.byte_mentions[r] : 0;
    }
    int cost = pushes;
    for (const HomeSync& s : f.lines) {
        cost += 4 * (__builtin_popcount(s.store_before) + __builtin_popcount(s.load_before) +
                     __builtin_popcount(s.store_at_end));
        cost += s.exit ? pushes : 0;
    }
    return gain - cost;
}

}  // namespace msp430_to_8086
