/*
 * Removes loads and stores of constants that would change nothing from a list of translated 8086
 * lines. Two passes each walk the list once, front to back, simulating what they can prove and
 * copying to a new list each line they don't drop. The pass over memory homes first has the whole
 * list summarised function by function, so that at a call it can forget only what the callee may
 * change. Calls that leave the file are judged by a fixed table of routine names, and a separate
 * textual check compares that table with the assembly source it describes. The pass over AX, BX,
 * CX and DX keeps no knowledge across calls.
 */
#include "x86_known_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "x86_effects.h"

namespace msp430_to_8086 {
namespace {

// "__msp430_r14" for a word of the data segment that holds an MSP430
// register (runtime.S), or a byte of one ("__msp430_r14+1"); empty for
// another operand. No pointer of the program points there, so only a line
// naming a home changes it.
std::string home_of(const X86Operand& op) {
    if (op.kind != X86Operand::MEMORY || op.base != X86::NONE || op.index != X86::NONE ||
        op.ds_override || op.value.rfind("__msp430_r", 0) != 0) {
        return "";
    }
    // The search starts at 10, the length of "__msp430_r", and stops after the register's digits:
    // "__msp430_r14+1" ends at 12 and gives "__msp430_r14", so that a byte of a home counts as the
    // home itself.
    size_t end = op.value.find_first_not_of("0123456789", 10);
    // A symbol that has another character where the first digit belongs only shares the prefix and
    // is no home.
    if (end == 10) {
        return "";
    }
    return op.value.substr(0, end);
}

// The homes a line may write: every home it names but as the source of a
// MOV, a CMP or TEST, or what a PUSH reads.
std::set<std::string> homes_written(const X86Line& line) {
    std::set<std::string> written;
    // These opcodes only read their operands, so a home named by one of them keeps its value.
    if (line.kind != X86Line::INSTRUCTION || line.opcode == Opcode::CMP ||
        line.opcode == Opcode::TEST || line.opcode == Opcode::PUSH) {
        return written;
    }
    for (size_t i = 0; i < line.operands.size(); ++i) {
        // Operands stand source first. Only MOV has its source left out; a home that is the source
        // of an ADD counts as written too, which is needless but costs no more than a store kept,
        // while both operands of an XCHG really do change.
        if (i == 0 && line.operands.size() == 2 && line.opcode == Opcode::MOV) {
            continue;
        }
        std::string home = home_of(line.operands[i]);
        if (!home.empty()) {
            written.insert(home);
        }
    }
    return written;
}

// What the file's functions may write of the memory homes, each function
// from its ".type name,@function" line and its label to the next function's
// ".type" line.
class FunctionWrites {
  public:
    // Works in three steps: index the labels, collect for each function its own writes and the
    // outside labels it reaches, then spread the writes from callee to caller until nothing
    // changes.
    explicit FunctionWrites(const std::vector<X86Line>& code) {
        std::map<std::string, size_t> labels;
        for (size_t i = 0; i < code.size(); ++i) {
            if (code[i].kind == X86Line::LABEL) {
                labels.emplace(code[i].text, i);
            }
        }
        std::vector<std::string> names;
        for (size_t i = 0; i < code.size(); ++i) {
            std::string name = function_type(code[i]);
            // A function typed here but without a label in the list gets no entry, so calls of it
            // are judged like calls of an outside routine.
            if (!name.empty() && labels.count(name)) {
                names.push_back(name);
            }
        }
        // Each function's own writes and the labels it calls or jumps to
        // outside itself.
        std::map<std::string, std::set<std::string>> reaches;
        for (const std::string& name : names) {
            size_t begin = labels[name], end = begin + 1;
            while (end < code.size() && function_type(code[end]).empty()) {
                ++end;
            }
            std::set<std::string> inside;
            for (size_t i = begin; i < end; ++i) {
                if (code[i].kind == X86Line::LABEL) {
                    inside.insert(code[i].text);
                }
            }
            Writes& w = writes_[name];
            // Starts true so that a function without a single instruction counts as running on
            // into what follows, and so as writing everything.
            bool falls_on = true;
            for (size_t i = begin; i < end; ++i) {
                const X86Line& line = code[i];
                if (line.kind != X86Line::INSTRUCTION) {
                    continue;
                }
                std::set<std::string> h = homes_written(line);
                w.homes.insert(h.begin(), h.end());
                Effects e = effects(line);
                bool transfers =
                    line.opcode == Opcode::CALL || e.branches || line.opcode == Opcode::JMP;
                if (transfers) {
                    const X86Operand& target = line.operands.at(0);
                    if (target.kind != X86Operand::TARGET || target.indirect) {
                        // The target of an indirect transfer cannot be told from the line, so any
                        // home may change.
                        w.all = true;
                    } else if (!inside.count(target.value)) {
                        // Jumps within the function need no entry, as this scan counts the lines
                        // they lead to anyway. A function's own label is inside too, so it never
                        // appears among its own targets, and the merge below never inserts into
                        // the set it is walking.
                        reaches[name].insert(target.value);
                    }
                } else if (e.unknown && line.opcode != Opcode::RET && line.opcode != Opcode::IRET) {
                    // A return is left out of this because it writes no home itself; another line
                    // of unknown effect might.
                    w.all = true;
                }
                // After the loop this tells of the last instruction alone: a body ending in a
                // conditional jump or a call can still run past its end.
                falls_on = !e.ends_flow;
            }
            // Running on into what follows: anything may come after.
            w.all = w.all || falls_on;
        }
        // A label reached that is no function of the file may write any home.
        for (bool changed = true; changed;) {
            // Repeats because a caller may be visited before its callee is complete. If a calls b,
            // b calls c and c writes R14, the first round gives R14 to b, the second to a, and the
            // third changes nothing. It ends because homes are only added and `all` only turns
            // true.
            changed = false;
            for (auto& [name, targets] : reaches) {
                Writes& w = writes_[name];
                for (const std::string& t : targets) {
                    auto it = writes_.find(t);
                    const std::vector<std::string>& kept = routines_keeping_homes();
                    if (it == writes_.end() &&
                        std::find(kept.begin(), kept.end(), t) != kept.end()) {
                        continue;
                    }
                    // A function in the file is judged by its own lines even if its name is in the
                    // table; the table speaks only for names the file does not define.
                    bool all = it == writes_.end() || it->second.all;
                    if (all && !w.all) {
                        w.all = changed = true;
                    }
                    if (!all) {
                        for (const std::string& home : it->second.homes) {
                            changed = w.homes.insert(home).second || changed;
                        }
                    }
                }
            }
        }
    }

    // Whether a call of `target` may change `home`.
    bool may_write(const X86Operand& target, const std::string& home) const {
        if (target.kind != X86Operand::TARGET || target.indirect) {
            return true;
        }
        auto it = writes_.find(target.value);
        // An outside routine is taken to write every home unless the table vouches for it.
        if (it == writes_.end()) {
            const std::vector<std::string>& kept = routines_keeping_homes();
            return std::find(kept.begin(), kept.end(), target.value) == kept.end();
        }
        return it->second.all || it->second.homes.count(home);
    }

  private:
    // When `all` is set, `homes` no longer matters and may be incomplete.
    struct Writes {
        bool all = false;
        std::set<std::string> homes;
    };

    // The name of ".type name,@function"; empty for another line.
    static std::string function_type(const X86Line& line) {
        if (line.kind != X86Line::TEXT) {
            return "";
        }
        size_t start = line.text.find_first_not_of(" \t");
        std::string t = start == std::string::npos ? "" : line.text.substr(start);
        if (t.rfind(".type", 0) != 0) {
            return "";
        }
        // For ".type f,@function" the name is what stands between the directive and the comma,
        // here "f"; a .type line for an object is refused, so it does not end the function before
        // it.
        size_t comma = t.find(',');
        if (comma == std::string::npos || t.find("@function", comma) == std::string::npos) {
            return "";
        }
        size_t begin = t.find_first_not_of(" \t", 5);
        std::string name = t.substr(begin, comma - begin);
        size_t last = name.find_last_not_of(" \t");
        return name.substr(0, last + 1);
    }

    std::map<std::string, Writes> writes_;
};

// Whether an immediate's text names the place it is written at ("." alone,
// as in "$.+3"), so that the same text is another value elsewhere.
bool names_location(const std::string& value) {
    // ".+3" has a sign after the dot and names the location; ".L4" and "x.1" have a letter or
    // digit there and are ordinary symbols.
    for (size_t i = 0; i < value.size(); ++i) {
        bool name_follows =
            i + 1 < value.size() &&
            (std::isalnum(static_cast<unsigned char>(value[i + 1])) || value[i + 1] == '_');
        if (value[i] == '.' && !name_follows) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Adding a name is a promise that the optimiser relies on: stores after a call of that routine are
// dropped on the strength of it. A name that does not belong here makes the program run with a
// stale home.
const std::vector<std::string>& routines_keeping_homes() {
    static const std::vector<std::string> routines = {
        "_ZN2pc10call_videoEtttt",
        "_ZN2pc14call_interruptEhRNS_9RegistersE",
        "_ZN2pc21call_far_as_interruptENS_10FarPointerERNS_9RegistersE",
        "_ZN2pc9read_byteEtt",
        "_ZN2pc10write_byteEtth",
        "_ZN2pc9read_wordEtt",
        "_ZN2pc10write_wordEttt",
        "_ZN2pc14read_code_byteEPKh",
        "_ZN2pc7in_byteEt",
        "_ZN2pc8out_byteEth",
        "_ZN2pc18disable_interruptsEv",
        "_ZN2pc17enable_interruptsEv",
        "_ZN2pc10save_flagsEv",
        "_ZN2pc13restore_flagsEt",
        "_ZN2pc15handler_addressEPFvvE",
        "_ZN2pc10spin_pauseEv",
        "_ZN2pc3x876fninitEv",
        "_ZN2pc3x876fnstcwEPt",
        "_ZN2pc3x876fnsaveEPh",
        "_ZN2pc3x875fwaitEv",
        "_ZN2pc3x876frstorEPKh",
        "_ZN2pc3x876fild16EPKs",
        "_ZN2pc3x875fld32EPKm",
        "_ZN2pc3x876fstp32EPm",
        "_ZN2pc3x876fmul32EPKm",
        "_ZN2pc3x876fdiv32EPKm",
        "_ZN2pc3x876fsub32EPKm",
        "_ZN2pc3x877fcomp32EPKm",
        "_ZN2pc3x876fnstswEPt",
    };
    return routines;
}

std::vector<std::string> routines_writing_homes(const std::string& machine_source) {
    std::vector<std::string> faults;
    for (const std::string& name : routines_keeping_homes()) {
        // The newline after the name keeps a routine whose name merely begins the same from
        // matching.
        size_t begin = machine_source.find("ROUTINE " + name + "\n");
        if (begin == std::string::npos) {
            faults.push_back(name + ": not in the machine layer");
            continue;
        }
        // The 8 steps over "ROUTINE " at the start of this routine. For the last routine the
        // search finds nothing and the body runs to the end of the source.
        size_t end = machine_source.find("\nROUTINE ", begin + 8);
        std::istringstream body(machine_source.substr(begin, end - begin));
        std::map<std::string, int> exchanges;
        for (std::string text; std::getline(body, text);) {
            size_t home = text.find("__msp430_r");
            size_t comment = text.find("//");
            if (home == std::string::npos || (comment != std::string::npos && comment < home)) {
                continue;
            }
            std::istringstream words(text);
            std::string mnemonic, source;
            words >> mnemonic >> source;
            // The second word is the source operand, so a MOV that starts with a home only loads
            // from it.
            if ((mnemonic == "movw" || mnemonic == "movb") && source.rfind("__msp430_r", 0) == 0) {
                continue;  // read
            }
            if (mnemonic == "xchgw") {
                // Counted by the whole text of the line, so the exchange that puts a home back
                // must be written exactly like the first, operand order and spacing included;
                // otherwise both are reported as unpaired.
                ++exchanges[text];
                continue;
            }
            // Anything else that names a home before a comment is reported, even if it only reads,
            // such as a CMP or a PUSH.
            faults.push_back(name + ": writes a home: " + text);
        }
        for (const auto& [text, count] : exchanges) {
            if (count % 2 != 0) {
                faults.push_back(name + ": exchanges a home without putting it back: " + text);
            }
        }
    }
    return faults;
}

std::vector<X86Line> drop_repeated_home_stores(const std::vector<X86Line>& code) {
    // Built from the complete input before the walk, since a call may lead to a function further
    // down.
    FunctionWrites functions(code);
    std::vector<X86Line> out;
    std::map<std::string, std::string> held;  // home -> the immediate it holds
    std::string bx;                           // the immediate BX holds, if known
    const Lanes bx_lanes = lanes_of(X86::BX);
    for (const X86Line& line : code) {
        if (line.kind != X86Line::INSTRUCTION) {
            if (line.kind == X86Line::LABEL) {
                // Control may arrive at a label from elsewhere with other values, so nothing
                // learnt above it holds.
                held.clear();
                bx.clear();
            }
            out.push_back(line);
            continue;
        }
        // The destination must be the bare home: a word store to "__msp430_r14+1" also covers a
        // byte beyond the home and is not taken as setting it.
        bool word_store = line.is(Opcode::MOV, Width::WORD, 2) && !home_of(line.to()).empty() &&
                          line.to().value == home_of(line.to());
        std::string value;
        if (word_store && line.from().kind == X86Operand::IMMEDIATE &&
            !names_location(line.from().value)) {
            value = line.from().value;
        } else if (word_store && line.from().is_word_register(X86::BX)) {
            value = bx;
        }
        if (!value.empty()) {
            auto it = held.find(line.to().value);
            // Values are compared as text, so "5" and "0x5" count as different and the store
            // stays. After a store of 5 to R14 and a call that leaves R14 alone, a second store of
            // 5 is dropped; MOV sets no flags, so nothing else is lost.
            if (it != held.end() && it->second == value) {
                continue;  // the home holds it already
            }
        }
        Effects e = effects(line);
        // Tested before e.unknown, as a call has unknown effects too and would otherwise clear
        // every home.
        if (line.opcode == Opcode::CALL) {
            for (auto it = held.begin(); it != held.end();) {
                it = functions.may_write(line.operands.at(0), it->first) ? held.erase(it)
                                                                         : std::next(it);
            }
            bx.clear();
        } else if (e.unknown || e.ends_flow) {
            held.clear();
            bx.clear();
        } else {
            // Forgetting comes before learning, because the store being learnt is itself listed
            // among the writes.
            for (const std::string& home : homes_written(line)) {
                held.erase(home);
            }
            if (!value.empty()) {
                held[line.to().value] = value;
            }
            // A write to BL or BH alone is enough to make the word in BX unknown.
            if (e.writes & bx_lanes) {
                bool zeroed = line.is(Opcode::XOR, Width::WORD, 2) &&
                              line.from().is_word_register(X86::BX) &&
                              line.to().is_word_register(X86::BX);
                bool loaded = line.is(Opcode::MOV, Width::WORD, 2) &&
                              line.from().kind == X86Operand::IMMEDIATE &&
                              line.to().is_word_register(X86::BX);
                // Clearing BX by XOR is recorded as "0", the text of an immediate zero, so that a
                // store of BX and a store of $0 compare equal.
                bx = zeroed ? "0" : loaded ? line.from().value : "";
            }
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace msp430_to_8086

namespace msp430_to_8086 {
namespace {

// A number written after '$' (decimal, "0x" hex, a sign), as the 16 bits it
// stands for; false for a symbol or an expression.
bool number_of(const std::string& text, unsigned& value) {
    // strtol would accept an empty text as 0, so it has to be refused first.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    // Both signed and unsigned spellings of a word are allowed, and -1 and 65535 end up as the
    // same 0xFFFF. Base 0 also reads a leading 0 as octal.
    if (*end != '\0' || v < -32768 || v > 65535) {
        return false;
    }
    value = static_cast<unsigned>(v) & 0xFFFFu;
    return true;
}

}  // namespace

std::vector<X86Line> drop_repeated_constants(const std::vector<X86Line>& code) {
    // The byte each of AX, BX, CX and DX holds low and high, or -1.
    const X86 registers[] = {X86::AX, X86::BX, X86::CX, X86::DX};
    // Register r has its low byte at 2r and its high byte at 2r+1, so BL is entry 2 and BH entry
    // 3.
    std::array<int, 8> known;
    known.fill(-1);
    auto lane = [&](X86 reg, Part part) -> int* {
        for (int r = 0; r < 4; ++r) {
            if (registers[r] == reg) {
                return &known[static_cast<size_t>(2 * r + (part == Part::HIGH ? 1 : 0))];
            }
        }
        // Registers such as SI are not tracked; callers must check for null before using the
        // result.
        return nullptr;
    };
    std::vector<X86Line> out;
    for (const X86Line& line : code) {
        if (line.kind != X86Line::INSTRUCTION) {
            if (line.kind == X86Line::LABEL) {
                known.fill(-1);
            }
            out.push_back(line);
            continue;
        }
        // The bytes a MOV or a self-clearing line leaves known.
        std::vector<std::pair<int*, int>> set;
        unsigned value = 0;
        if (line.is(Opcode::MOV, 2) && line.from().kind == X86Operand::IMMEDIATE &&
            line.to().is_register() && number_of(line.from().value, value)) {
            const X86Operand& to = line.to();
            if (line.width == Width::WORD && to.part == Part::WORD) {
                // A load of 0x1234 leaves 0x34 in the low byte and 0x12 in the high one.
                set = {{lane(to.reg, Part::LOW), static_cast<int>(value & 0xFF)},
                       {lane(to.reg, Part::HIGH), static_cast<int>(value >> 8)}};
            } else if (line.width == Width::BYTE && to.part != Part::WORD) {
                set = {{lane(to.reg, to.part), static_cast<int>(value & 0xFF)}};
            }
            // A line that sets nothing known must not pass as one whose bytes are all held, or it
            // would be dropped.
            bool all_held = !set.empty();
            for (auto& [where, v] : set) {
                all_held = all_held && where && *where == v;
            }
            if (all_held) {
                continue;  // the register holds it already
            }
        } else if ((line.is(Opcode::XOR, Width::WORD, 2) || line.is(Opcode::SUB, Width::WORD, 2)) &&
                   line.from().is_register() && line.from() == line.to() &&
                   line.to().part == Part::WORD) {
            // The result is zero whatever the register held. Such a line is kept even if the
            // register is already zero, because it also sets the flags.
            set = {{lane(line.to().reg, Part::LOW), 0}, {lane(line.to().reg, Part::HIGH), 0}};
        }
        Effects e = effects(line);
        if (e.unknown || e.ends_flow || line.opcode == Opcode::CALL) {
            known.fill(-1);
        } else {
            for (int r = 0; r < 4; ++r) {
                for (Part p : {Part::LOW, Part::HIGH}) {
                    // Only the bytes written are forgotten: after AH is cleared, a load of AL
                    // leaves AH known as 0, and clearing AH again can be dropped.
                    if (e.writes & lanes_of(registers[r], p)) {
                        *lane(registers[r], p) = -1;
                    }
                }
            }
            // Must follow the loop above, which has just forgotten the very bytes this line sets.
            for (auto& [where, v] : set) {
                if (where) {
                    *where = v;
                }
            }
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace msp430_to_8086
