#include "x86_peephole.h"

namespace msp430_to_8086 {

namespace {

bool is_move(const X86Line& l) {
    return l.is("movw", 2) || l.is("movb", 2);
}

}  // namespace

// Clearing a structure on the stack is a run of MOV $0 to memory, 5 or 6
// bytes each; with BX loaded with 0 first (MOV keeps the flags) each is 2
// bytes shorter. BX is only ever live inside one instruction's expansion,
// and no expansion stores an immediate between loading BX and using it.
// Where no later instruction reads the flags (the translation marks such
// stores flags_free), BX is cleared by the shorter XOR.
std::vector<X86Line> zero_stores_through_bx(const std::vector<X86Line>& code) {
    auto zero_store = [](const X86Line& l) {
        return is_move(l) && l.from() == "$0" && is_memory(l.to()) &&
               l.to().find("%bx") == std::string::npos;
    };
    auto bp_from_sp = [](const X86Line& l) {
        return l.is("movw", 2) && l.from() == "%sp" && l.to() == "%bp";
    };
    std::vector<X86Line> out;
    for (size_t i = 0; i < code.size();) {
        size_t end = i;
        int stores = 0;
        while (end < code.size() && (zero_store(code[end]) || bp_from_sp(code[end]))) {
            stores += zero_store(code[end]) ? 1 : 0;
            ++end;
        }
        if (stores < 2) {
            out.push_back(code[i]);
            ++i;
            continue;
        }
        size_t first = i;
        while (!zero_store(code[first])) {
            ++first;
        }
        out.push_back(code[first].flags_free ? instruction("xorw", {"%bx", "%bx"})
                                             : instruction("movw", {"$0", "%bx"}));
        for (; i < end; ++i) {
            const X86Line& l = code[i];
            if (!zero_store(l)) {
                out.push_back(l);
            } else {
                out.push_back(
                    instruction(l.mnemonic, {l.mnemonic == "movw" ? "%bx" : "%bl", l.to()}));
            }
        }
    }
    return out;
}

// Each rule is for a pattern that the one-instruction-at-a-time expansion
// leaves behind. All of them remove or shorten MOVs, which keep the flags;
// BX is scratch between expansions, so its high byte may change where BL
// alone was meant.
std::vector<X86Line> peephole(const std::vector<X86Line>& code) {
    std::vector<X86Line> out;
    for (X86Line line : code) {
        bool word = line.is("movw", 2), byte = line.is("movb", 2);
        // A register moved to itself (a zero-extension's byte move of AL to
        // AL, say).
        if ((word || byte) && line.from() == line.to() && is_register(line.from())) {
            continue;
        }
        if ((word || byte) && !out.empty()) {
            const std::string& from = line.from();
            const std::string& to = line.to();
            const X86Line& prev = out.back();
            bool same_size = prev.is(line.mnemonic.c_str(), 2);
            // A load of what was just stored from the same register.
            if (same_size && prev.from() == to && prev.to() == from && is_register(to)) {
                continue;
            }
            if (byte && to == "%bl" && prev.is("movw", 2) && prev.from() == "%bx" &&
                prev.to() == from) {
                continue;
            }
            // A load into another register of what was just stored: copy the
            // stored register instead.
            if (is_memory(from) && is_register(to) && same_size && prev.to() == from &&
                is_register(prev.from())) {
                out.push_back(instruction(line.mnemonic, {prev.from(), to}));
                continue;
            }
            // A byte of BL stored into a word of memory and its high byte
            // cleared: one word store of BX with BH cleared first.
            if (byte && from == "$0" && to.find('(') == std::string::npos && is_memory(to) &&
                prev.is("movb", 2) && prev.from() == "%bl" && prev.to() + "+1" == to) {
                std::string word_to = prev.to();
                out.back() = instruction("movb", {"$0", "%bh"});
                out.push_back(instruction("movw", {"%bx", word_to}));
                continue;
            }
            // A byte of SI, DI or BP zero-extended into AX, CX or DX goes
            // through BL; the whole word can go straight across.
            if (byte && from == "$0" && (to == "%ah" || to == "%ch" || to == "%dh") &&
                out.size() >= 2) {
                std::string low = "%" + to.substr(1, 1) + "l";
                const X86Line& copy = out[out.size() - 2];
                if (prev.is("movb", 2) && prev.from() == "%bl" && prev.to() == low &&
                    copy.is("movw", 2) && copy.to() == "%bx" &&
                    (copy.from() == "%si" || copy.from() == "%di" || copy.from() == "%bp")) {
                    std::string source = copy.from();
                    out.pop_back();
                    out.back() = instruction("movw", {source, "%" + to.substr(1, 1) + "x"});
                    out.push_back(line);
                    continue;
                }
            }
        }
        // A compare of a register with 0 sets the flags the translation
        // reads (CF and OF clear, ZF and SF of the value) as TEST of the
        // register with itself does, a byte shorter.
        if ((line.is("cmpw", 2) || line.is("cmpb", 2)) && line.from() == "$0" &&
            is_register(line.to())) {
            line = instruction(line.mnemonic == "cmpw" ? "testw" : "testb", {line.to(), line.to()});
        }
        if (line.is("ret", 0)) {
            // A call right before the return: jump instead, and the callee
            // returns to our caller.
            if (!out.empty() && out.back().is("call", 1)) {
                out.back().mnemonic = "jmp";
                continue;
            }
            // The pops that restore R4 to R10, as the prologue pushed them,
            // and the return: the runtime has that end once, with an entry
            // for each first register.
            static const char* const CHAIN[] = {
                "__msp430_r4", "__msp430_r5", "__msp430_r6", "__msp430_r7", "%di", "%si", "%cx"};
            static const char* const ENTRIES[] = {"r4", "r5", "r6", "r7", "r8"};
            size_t pops = 0;
            while (pops < 7 && out.size() > pops && out[out.size() - 1 - pops].is("popw", 1) &&
                   out[out.size() - 1 - pops].from() == CHAIN[6 - pops]) {
                ++pops;
            }
            if (pops >= 3) {
                out.resize(out.size() - pops);
                out.push_back(
                    instruction("jmp", {std::string("__msp430_return_") + ENTRIES[7 - pops]}));
                continue;
            }
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace msp430_to_8086
