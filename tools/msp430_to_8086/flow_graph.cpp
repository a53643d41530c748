#include "flow_graph.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace msp430_to_8086 {
namespace {

bool is_jump(const Line& line) {
    return line.kind == Line::INSTRUCTION && line.text[0] == 'j' && !line.operands.empty();
}

// br #label is a jump; br through a register or memory goes where the file
// does not say.
bool is_branch_to_label(const Line& line) {
    return line.kind == Line::INSTRUCTION && line.text == "br" && line.operands.size() == 1 &&
           line.operands[0].kind == Operand::IMMEDIATE;
}

bool ends_flow(const Line& line) {
    const std::string& m = line.text;
    return line.kind == Line::INSTRUCTION && (m == "jmp" || m == "br" || m == "ret" || m == "reti");
}

bool ends_block(const Line& line) {
    return line.kind == Line::INSTRUCTION && (line.text[0] == 'j' || ends_flow(line));
}

size_t resolve_target(const std::vector<Line>& lines, const std::map<std::string, size_t>& labels,
                      size_t at, const std::string& name) {
    if (name.size() >= 2 && (name.back() == 'f' || name.back() == 'b') &&
        std::isdigit(static_cast<unsigned char>(name[0]))) {
        std::string local = name.substr(0, name.size() - 1);
        if (name.back() == 'f') {
            for (size_t i = at + 1; i < lines.size(); ++i) {
                if (lines[i].kind == Line::LABEL && lines[i].text == local) {
                    return i;
                }
            }
        } else {
            for (size_t i = at; i-- > 0;) {
                if (lines[i].kind == Line::LABEL && lines[i].text == local) {
                    return i;
                }
            }
        }
        return lines.size();
    }
    auto it = labels.find(name);
    return it == labels.end() ? lines.size() : it->second;
}

// The labels named anywhere but as a jump's target or in .size, .type and
// .globl: their address is taken, and code this file does not show may
// jump there with any flags. The global ones are reached from outside too.
std::set<std::string> labels_entered_from_outside(const std::vector<Line>& lines,
                                                  const std::map<std::string, size_t>& labels) {
    std::set<std::string> found;
    auto scan = [&](const std::string& text) {
        std::string word;
        for (size_t i = 0; i <= text.size(); ++i) {
            char c = i < text.size() ? text[i] : ' ';
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$') {
                word += c;
            } else {
                if (labels.count(word)) {
                    found.insert(word);
                }
                word.clear();
            }
        }
    };
    for (const Line& line : lines) {
        if (line.kind == Line::DIRECTIVE) {
            if (line.text.rfind(".globl", 0) == 0) {
                scan(line.text.substr(6));
            } else if (line.text.rfind(".size", 0) != 0 && line.text.rfind(".type", 0) != 0) {
                scan(line.text);
            }
        } else if (line.kind == Line::INSTRUCTION && !is_jump(line) && !is_branch_to_label(line)) {
            for (const Operand& op : line.operands) {
                scan(op.expr);
            }
        }
    }
    return found;
}

}  // namespace

bool is_section_switch(const std::string& d) {
    return d.rfind(".text", 0) == 0 || d.rfind(".data", 0) == 0 || d.rfind(".bss", 0) == 0 ||
           d.rfind(".section", 0) == 0;
}

bool is_code_section(const std::string& d) {
    return d.rfind(".text", 0) == 0 ||
           (d.rfind(".section", 0) == 0 && d.find_first_not_of(" \t", 8) == d.find(".text", 8));
}

FlowGraph build_flow_graph(const std::vector<Line>& lines) {
    FlowGraph g;
    size_t n = lines.size();
    std::map<std::string, size_t> labels;
    for (size_t i = 0; i < n; ++i) {
        if (lines[i].kind == Line::LABEL) {
            labels.emplace(lines[i].text, i);
        }
    }
    std::set<std::string> outside = labels_entered_from_outside(lines, labels);

    // A block starts at a label, at a section switch, and at the first
    // instruction after one that ends a block. Directives after a jump stay
    // with the jump's block: they are no way into the next one.
    g.block_of_line.assign(n, 0);
    g.jump_target.assign(n, n);
    bool after_end = false;
    for (size_t i = 0; i < n; ++i) {
        const Line& line = lines[i];
        bool starts = i == 0 || line.kind == Line::LABEL ||
                      (line.kind == Line::DIRECTIVE && is_section_switch(line.text)) ||
                      (line.kind == Line::INSTRUCTION && after_end);
        if (starts) {
            if (!g.blocks.empty()) {
                g.blocks.back().end = i;
            }
            Block b;
            b.first = i;
            b.label = n;
            if (line.kind == Line::LABEL) {
                b.label = i;
                b.has_label = true;
                b.entered_from_outside = outside.count(line.text) != 0;
            }
            g.blocks.push_back(b);
            after_end = false;
        }
        g.block_of_line[i] = g.blocks.size() - 1;
        if (is_jump(line) || is_branch_to_label(line)) {
            g.jump_target[i] = resolve_target(lines, labels, i, line.operands[0].expr);
        }
        if (ends_block(line)) {
            after_end = true;
        }
    }
    if (!g.blocks.empty()) {
        g.blocks.back().end = n;
    }

    // The edges. A block falls into the next when it has a label or an
    // instruction and its last instruction does not end the flow; a call
    // returns, so it is no end.
    for (size_t b = 0; b < g.blocks.size(); ++b) {
        Block& block = g.blocks[b];
        bool has_code = block.has_label;
        bool ended = false;
        for (size_t i = block.first; i < block.end; ++i) {
            const Line& line = lines[i];
            if (line.kind != Line::INSTRUCTION) {
                continue;
            }
            has_code = true;
            ended = ends_flow(line);
            if (is_jump(line) || is_branch_to_label(line)) {
                size_t t = g.jump_target[i];
                if (t < n) {
                    size_t to = g.block_of_line[t];
                    block.successors.push_back(to);
                    g.blocks[to].jumps_in.push_back(b);
                } else {
                    block.jumps_out = true;
                }
            }
        }
        bool next_switches = block.end < n && lines[block.end].kind == Line::DIRECTIVE &&
                             is_section_switch(lines[block.end].text);
        block.falls = has_code && !ended && b + 1 < g.blocks.size() && !next_switches;
        if (block.falls) {
            block.successors.push_back(b + 1);
        }
    }
    for (size_t b = 0; b < g.blocks.size(); ++b) {
        for (size_t s : g.blocks[b].successors) {
            std::vector<size_t>& p = g.blocks[s].predecessors;
            if (std::find(p.begin(), p.end(), b) == p.end()) {
                p.push_back(b);
            }
        }
    }
    return g;
}

}  // namespace msp430_to_8086
