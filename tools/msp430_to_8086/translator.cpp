#include "translator.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "flag_analysis.h"
#include "flag_effects.h"
#include "flow_graph.h"
#include "home_registers.h"
#include "msp430_rewrites.h"
#include "msp430_syntax.h"
#include "register_homes.h"
#include "x86_code.h"
#include "x86_copies.h"
#include "x86_effects.h"
#include "x86_known_values.h"
#include "x86_leaf_routines.h"
#include "x86_peephole.h"

namespace msp430_to_8086 {
namespace {
// ---------------------------------------------------------------------------
// The translation

struct X {
    enum Kind { REG, MEM, IMM } kind = REG;
    X86 reg = X86::NONE;
    std::string text;

    std::string word() const { return kind == REG ? word_name(reg) : text; }
};

constexpr unsigned USE_BX = 1;
constexpr unsigned USE_BP = 2;

class Translator {
  public:
    Translator(std::vector<Line> lines, const Steps& steps)
        : lines_(std::move(lines)), steps_(steps) {}

    // The file's lines are cut into basic blocks (flow_graph.h). Which flags
    // are read after each line is found backwards over the blocks' edges;
    // then the state of the flags at every block's entry forwards, each
    // block translated from the state at its entry to learn what its jumps
    // and its fall bring to the blocks after it, again whenever that entry
    // changes (flag_analysis.h). With the entries settled the file is
    // translated once more, in order, and that text and its faults are the
    // result.
    Result run() {
        if (steps_.immediates_added_last) {
            immediates_added_last(lines_);
        }
        graph_ = build_flow_graph(lines_);
        live_after_ = msp430_to_8086::flags_read_after(graph_, lines_);
        choose_function_homes();
        context_.assign(graph_.blocks.size() + 1, Context{});
        FlagEntries found =
            flag_entries(graph_, live_after_,
                         [this](size_t b, FlagState entry, const std::vector<FlagState>& entries) {
                             return translate_block(b, entry, entries);
                         });
        entries_ = found.at_block;
        translate_file();
        if (!found.settled && error_.empty()) {
            error_ = "the flags at the labels do not settle";
        }
        Result result;
        result.ok = error_.empty();
        result.error = error_;
        PeepholeRules rules{steps_.byte_swap, steps_.jumps_past_labels, steps_.high_byte_ors};
        std::vector<X86Line> code = peephole(zero_stores_through_bx(code_), rules);
        if (steps_.copies) {
            code = forward_copies(code, steps_.compares_with_copies);
        }
        if (steps_.dead_stores) {
            code = drop_dead_home_stores(code);
        }
        if (steps_.high_bytes) {
            code = drop_unread_high_bytes(code, steps_.high_bytes_into_calls);
        }
        if (steps_.bp_zero_stores) {
            code = zero_stores_through_bp(code);
        }
        code = peephole(code, rules);
        if (steps_.leaf_routines) {
            code = paste_leaf_routines(code);
        }
        if (steps_.repeated_home_stores) {
            code = drop_repeated_home_stores(code);
        }
        if (steps_.repeated_constants) {
            code = drop_repeated_constants(code);
        }
        result.output = print(code);
        return result;
    }

  private:
    // What the translation carries from one block into the next besides
    // the flags; none of it depends on them.
    struct Context {
        bool bp_is_sp = false;
        bool skipping = false;
        bool in_code = true;
    };

    void translate_line(const Line& line) {
        const HomeSync* sync = sync_at(index_);
        if (sync && !skipping_ && line.kind == Line::INSTRUCTION) {
            sync_before(*sync);
        }
        translate_kind(line);
        if (sync && !skipping_) {
            if (line.kind == Line::LABEL && index_ == function_at(index_)->span.entry) {
                push_given();
            }
            store_homes(sync->store_at_end);
        }
    }

    void translate_kind(const Line& line) {
        switch (line.kind) {
            case Line::EMPTY:
                break;
            case Line::LABEL:
                label(line);
                break;
            case Line::DIRECTIVE:
                directive(line);
                break;
            case Line::INSTRUCTION:
                if (!skipping_ && done_with_ != SIZE_MAX && index_ <= done_with_) {
                    // The line was translated with one before it.
                    if (index_ == done_with_) {
                        done_with_ = SIZE_MAX;
                    }
                    flags_unknown();
                } else if (!skipping_) {
                    done_with_ = SIZE_MAX;
                    instruction(line);
                }
                break;
        }
    }

    // One block on its own from `entry`, for the analysis: what its jumps
    // and its fall leave. Its text and faults are dropped.
    BlockExit translate_block(size_t b, FlagState entry, const std::vector<FlagState>& entries) {
        const Block& block = graph_.blocks[b];
        const Context& c = context_[b];
        code_.clear();
        error_.clear();
        exit_ = BlockExit{};
        entries_ = entries;
        bp_is_sp_ = c.bp_is_sp;
        skipping_ = c.skipping;
        in_code_ = c.in_code;
        clear_carry_pending_ = false;
        done_with_ = SIZE_MAX;
        local_labels_ = 0;       // its labels are dropped with its text
        falls_through_ = false;  // the fall's conversion belongs to the block before
        set_flags(entry.carry, entry.zn, entry.v);
        for (index_ = block.first; index_ < block.end; ++index_) {
            translate_line(lines_[index_]);
        }
        exit_.fall = flags_now();
        context_[b + 1] = Context{bp_is_sp_, skipping_, in_code_};
        return exit_;
    }

    // The whole file in order, from the settled entries.
    void translate_file() {
        code_.clear();
        error_.clear();
        flags_unknown();
        bp_is_sp_ = false;
        falls_through_ = false;
        skipping_ = false;
        in_code_ = true;
        clear_carry_pending_ = false;
        store_flags_free_ = false;
        done_with_ = SIZE_MAX;
        local_labels_ = 0;
        emit_raw("\t.code16");
        emit_raw("\t.arch i8086");
        emit_raw("\t.arch .8087");
        for (size_t b = 0; b < graph_.blocks.size(); ++b) {
            const Block& block = graph_.blocks[b];
            if (!block.has_label) {
                // A label sets its own (label()); elsewhere this is the
                // state the block before left, or nothing known.
                FlagState e = entries_[b];
                set_flags(e.carry, e.zn, e.v);
            }
            for (index_ = block.first; index_ < block.end; ++index_) {
                translate_line(lines_[index_]);
            }
        }
    }

    FlagState flags_now() const { return {carry_, zn_valid_, v_valid_}; }

    // The line of the label a jump on the line at hand goes to, or the
    // number of lines when it leaves the file.
    size_t jump_target() const { return graph_.jump_target[index_]; }

    // The state a jump from here to `target` brings; where the label holds
    // the carry as itself and here it is held otherwise, the jump converts
    // it on the way (it may change CF only).
    void record_jump(size_t target) {
        if (target < lines_.size()) {
            exit_.jumps.push_back(flags_now());
        }
    }
    bool jump_needs_direct_carry(size_t target) const {
        return target < lines_.size() &&
               entries_[graph_.block_of_line[target]].carry == Carry::DIRECT &&
               carry_ != Carry::DIRECT && carry_ != Carry::UNKNOWN;
    }

    std::string new_local_label() { return ".Lx86_" + std::to_string(local_labels_++); }

    // -- output ------------------------------------------------------------

    // A label ("name:") or a line for the assembler as it is.
    void emit_raw(const std::string& s) {
        X86Line line;
        bool label = !s.empty() && s.back() == ':';
        line.kind = label ? X86Line::LABEL : X86Line::TEXT;
        line.text = label ? s.substr(0, s.size() - 1) : s;
        code_.push_back(line);
    }
    // An instruction the translation writes as text, read into its fields
    // at once; one the reader does not know is the translator's own fault.
    void emit(const std::string& s) {
        X86Line line;
        if (!parse_instruction(s, line)) {
            fail("an 8086 instruction the translator cannot read back: " + s);
            return;
        }
        code_.push_back(line);
    }

    void fail(const std::string& what) {
        if (error_.empty()) {
            error_ = "line " + std::to_string(lines_[index_].number) + ": " + what;
        }
    }

    // -- flags ---------------------------------------------------------------

    // The flags that a later instruction reads before anything sets them, on
    // some path from the line `at` on.
    unsigned flags_read_after(size_t at) const { return live_after_[at]; }

    // Puts the MSP430 carry into CF as itself.
    void carry_to_direct() {
        switch (carry_) {
            case Carry::DIRECT:
                return;
            case Carry::INVERTED:
                emit("cmc");
                break;
            case Carry::NOT_ZERO: {
                std::string done = new_local_label();
                emit("stc");
                emit("jnz " + done);
                emit("clc");
                emit_raw(done + ":");
                break;
            }
            case Carry::UNKNOWN:
                fail("the carry is read where its meaning is unknown");
                return;
        }
        carry_ = Carry::DIRECT;
    }

    // Puts the inverse of the MSP430 carry (a borrow) into CF.
    void carry_to_inverted() {
        switch (carry_) {
            case Carry::INVERTED:
                return;
            case Carry::DIRECT:
                emit("cmc");
                break;
            case Carry::NOT_ZERO: {
                std::string done = new_local_label();
                emit("clc");
                emit("jnz " + done);
                emit("stc");
                emit_raw(done + ":");
                break;
            }
            case Carry::UNKNOWN:
                fail("the carry is read where its meaning is unknown");
                return;
        }
        carry_ = Carry::INVERTED;
    }

    void flags_after_add() { set_flags(Carry::DIRECT, true, true); }
    void flags_after_sub() { set_flags(Carry::INVERTED, true, true); }
    void flags_after_logic() { set_flags(Carry::NOT_ZERO, true, true); }
    void set_flags(Carry c, bool zn, bool v) {
        carry_ = c;
        zn_valid_ = zn;
        v_valid_ = v;
    }
    void flags_unknown() { set_flags(Carry::UNKNOWN, false, false); }

    // Reads the MSP430 status register into BX.
    void status_word_to_bx() {
        if (!zn_valid_ || !v_valid_) {
            return fail("the status register is read where Z, N or V is unknown");
        }
        carry_to_direct();
        emit(std::string("call ") + STATUS_WORD_ROUTINE);
    }

    // -- operands ------------------------------------------------------------

    // -- registers for memory homes (home_registers.h) ------------------------

    // Per function, the choice that the estimate says saves the most bytes:
    // each of R15, R14 and R11 that the function names in one of the 8086
    // registers it leaves free, or in memory.
    void choose_function_homes() {
        functions_ = home_candidates(graph_, lines_);
        function_of_line_.assign(lines_.size(), -1);
        for (size_t n = 0; n < functions_.size(); ++n) {
            FunctionHomes& f = functions_[n];
            for (size_t i = f.span.entry; i < f.span.end; ++i) {
                function_of_line_[i] = static_cast<int>(n);
            }
            if (!f.allowed || !steps_.home_registers) {
                continue;
            }
            std::vector<int> wanted;
            for (int r : {15, 14, 11}) {
                if (f.mentions[r] > 0) {
                    wanted.push_back(r);
                }
            }
            HomeChoice none;
            none.fill(X86::NONE);
            HomeChoice best = none;
            int best_gain = 0;
            HomeChoice trial = none;
            // Every way of giving the wanted registers distinct free ones.
            auto search = [&](auto& self, size_t k) -> void {
                if (k == wanted.size()) {
                    choose_homes(f, trial, graph_, lines_);
                    int gain = estimated_gain(f);
                    if (gain > best_gain) {
                        best_gain = gain;
                        best = trial;
                    }
                    return;
                }
                self(self, k + 1);
                for (X86 x : f.free) {
                    bool taken = false;
                    for (X86 t : trial) {
                        taken = taken || t == x;
                    }
                    if (!taken) {
                        trial[wanted[k]] = x;
                        self(self, k + 1);
                        trial[wanted[k]] = X86::NONE;
                    }
                }
            };
            search(search, 0);
            choose_homes(f, best, graph_, lines_);
        }
    }

    const FunctionHomes* function_at(size_t line) const {
        int n = line < function_of_line_.size() ? function_of_line_[line] : -1;
        return n < 0 ? nullptr : &functions_[n];
    }

    // What the line needs besides its own translation, in a function with
    // registers given.
    const HomeSync* sync_at(size_t line) const {
        const FunctionHomes* f = function_at(line);
        if (!f || f->lines.empty()) {
            return nullptr;
        }
        bool any = false;
        for (X86 x : f->choice) {
            any = any || x != X86::NONE;
        }
        return any ? &f->lines[line - f->span.entry] : nullptr;
    }

    // Where the MSP430 register lives at the line at hand.
    Home home(int reg) const {
        const FunctionHomes* f = function_at(index_);
        if (f && reg >= 0 && reg < 16 && f->choice[reg] != X86::NONE) {
            return Home{f->choice[reg], nullptr};
        }
        return HOMES[reg];
    }

    void store_homes(uint16_t regs) {
        for (int r = 0; r < 16; ++r) {
            if (regs & (1u << r)) {
                emit(std::string("movw ") + word_name(home(r).reg) + ", " + HOMES[r].memory);
            }
        }
    }

    void sync_before(const HomeSync& sync) {
        store_homes(sync.store_before);
        for (int r = 0; r < 16; ++r) {
            if (sync.load_before & (1u << r)) {
                emit(std::string("movw ") + HOMES[r].memory + ", " + word_name(home(r).reg));
            }
        }
        if (sync.exit) {
            const HomeChoice& c = function_at(index_)->choice;
            for (int r = 15; r >= 0; --r) {
                if (c[r] != X86::NONE) {
                    emit(std::string("popw ") + word_name(c[r]));
                }
            }
            bp_is_sp_ = false;
        }
    }

    // At the entry: the caller's values of the registers given.
    void push_given() {
        const HomeChoice& c = function_at(index_)->choice;
        for (int r = 0; r < 16; ++r) {
            if (c[r] != X86::NONE) {
                emit(std::string("pushw ") + word_name(c[r]));
            }
        }
        bp_is_sp_ = false;
    }

    std::string home_word(int reg) const {
        const Home& h = home(reg);
        return h.reg != X86::NONE ? word_name(h.reg) : h.memory;
    }

    // The 8086 form of `op`. Address set-up uses only MOV, so it keeps the
    // flags; it may use the scratch registers in `scratch` (USE_BX, USE_BP).
    // `used` tells which one it took.
    X resolve(const Operand& op, unsigned scratch, X86* used = nullptr) {
        X x;
        if (used) {
            *used = X86::NONE;
        }
        switch (op.kind) {
            case Operand::IMMEDIATE:
                x.kind = X::IMM;
                x.text = "$" + op.expr;
                return x;
            case Operand::ABSOLUTE:
                x.kind = X::MEM;
                x.text = op.expr;
                return x;
            case Operand::REGISTER:
                if (op.reg == CG) {
                    x.kind = X::IMM;
                    x.text = "$0";
                    return x;
                }
                if (op.reg == PC || op.reg == SR) {
                    fail("register r" + std::to_string(op.reg) + " used as data here");
                    return x;
                }
                if (home(op.reg).reg != X86::NONE) {
                    x.kind = X::REG;
                    x.reg = home(op.reg).reg;
                } else {
                    x.kind = X::MEM;
                    x.text = home(op.reg).memory;
                }
                return x;
            default:
                break;
        }
        X86 base = X86::NONE;
        if (op.reg == SP) {
            if (scratch & USE_BP) {
                if (!bp_is_sp_) {
                    emit("movw %sp, %bp");
                    bp_is_sp_ = true;
                }
                base = X86::BP;
            } else if (scratch & USE_BX) {
                emit("movw %sp, %bx");
                base = X86::BX;
            }
        } else if (op.reg == PC || op.reg == SR || op.reg == CG) {
            fail("address through r" + std::to_string(op.reg));
            return x;
        } else if (home(op.reg).reg == X86::SI || home(op.reg).reg == X86::DI) {
            base = home(op.reg).reg;
        } else if (scratch & USE_BX) {
            emit("movw " + home_word(op.reg) + ", %bx");
            base = X86::BX;
        } else if (scratch & USE_BP) {
            emit("movw " + home_word(op.reg) + ", %bp");
            bp_is_sp_ = false;
            base = X86::BP;
        }
        if (base == X86::NONE) {
            fail("no register left to address through");
            return x;
        }
        if (used && (base == X86::BX || base == X86::BP)) {
            *used = base;
        }
        x.kind = X::MEM;
        std::string disp = op.kind == Operand::INDEXED ? op.expr : "";
        // An address through BP is in SS unless told otherwise. A pointer
        // that is not the stack pointer points into DS (the start-up makes
        // them one segment, but the access need not rely on it: 1 byte).
        std::string segment = base == X86::BP && op.reg != SP ? "%ds:" : "";
        x.text = segment + disp + "(" + word_name(base) + ")";
        return x;
    }

    static unsigned without(unsigned scratch, X86 used) {
        if (used == X86::BX) {
            return scratch & ~USE_BX;
        }
        if (used == X86::BP) {
            return scratch & ~USE_BP;
        }
        return scratch;
    }

    // An immediate for a byte operation.
    static std::string byte_immediate(const Operand& op) {
        long v;
        if (parse_literal(op.expr, v)) {
            return "$" + std::to_string(v & 0xFF);
        }
        return "$" + op.expr;
    }

    static std::string word_immediate(const Operand& op) {
        long v;
        if (parse_literal(op.expr, v)) {
            return "$" + std::to_string(v & 0xFFFF);
        }
        return "$" + op.expr;
    }

    static std::string complement_immediate(const Operand& op, bool byte) {
        long v;
        if (parse_literal(op.expr, v)) {
            return "$" + std::to_string(~v & (byte ? 0xFF : 0xFFFF));
        }
        return "$(~(" + op.expr + "))";
    }

    bool is_register_home(const Operand& op) const {
        return op.kind == Operand::REGISTER && op.reg != SR && op.reg != CG && op.reg != PC &&
               home(op.reg).reg != X86::NONE;
    }
    bool is_memory_home(const Operand& op) const {
        return op.kind == Operand::REGISTER && op.reg >= 4 && home(op.reg).reg == X86::NONE;
    }

    // Loads the low byte of `src` into BL. May use BX (and BP) to address.
    void byte_to_bl(const Operand& src) {
        if (src.kind == Operand::IMMEDIATE) {
            emit("movb " + byte_immediate(src) + ", %bl");
        } else if (src.kind == Operand::REGISTER && src.reg == SR) {
            status_word_to_bx();
        } else if (is_register_home(src)) {
            X86 r = home(src.reg).reg;
            if (has_byte_halves(r)) {
                emit(std::string("movb ") + low_name(r) + ", %bl");
            } else {
                emit(std::string("movw ") + word_name(r) + ", %bx");
            }
        } else {
            X s = resolve(src, USE_BX | USE_BP);
            emit("movb " + s.text + ", %bl");
        }
    }

    // The byte form of `src` for an instruction whose other operand is not BL
    // and that may address through `scratch`; loads BL when it must.
    std::string byte_source(const Operand& src, unsigned scratch, X86* used) {
        *used = X86::NONE;
        if (src.kind == Operand::IMMEDIATE) {
            return byte_immediate(src);
        }
        if (is_register_home(src) && has_byte_halves(home(src.reg).reg)) {
            return low_name(home(src.reg).reg);
        }
        if (is_memory_home(src) || (src.is_memory() && src.kind != Operand::AUTOINCREMENT) ||
            src.kind == Operand::AUTOINCREMENT) {
            X s = resolve(src, scratch, used);
            return s.text;
        }
        if (scratch & USE_BX) {
            byte_to_bl(src);
            *used = X86::BX;
            return "%bl";
        }
        fail("no byte register left for the source");
        return "%bl";
    }

    // -- instructions ----------------------------------------------------------

    void label(const Line& line) {
        if (skipping_) {
            return;
        }
        FlagState entry = entries_[graph_.block_of_line[index_]];
        if (falls_through_ && entry.carry == Carry::DIRECT && carry_ != Carry::DIRECT) {
            carry_to_direct();  // on the fall's edge
        }
        emit_raw(line.text + ":");
        bp_is_sp_ = false;
        set_flags(entry.carry, entry.zn, entry.v);
        falls_through_ = true;
    }

    void directive(const Line& line) {
        const std::string& d = line.text;
        if (is_section_switch(d)) {
            skipping_ = d.find(".linker-options") != std::string::npos;
            if (skipping_) {
                return;
            }
            falls_through_ = false;
            flags_unknown();
            bp_is_sp_ = false;
            in_code_ = is_code_section(d);
        } else if (skipping_) {
            return;
        }
        // The MSP430 fetches instructions by the word; the 8086 fetches code
        // at any address, so aligning functions only adds padding.
        if (in_code_ && d.rfind(".p2align", 0) == 0) {
            return;
        }
        if (d.rfind(".addrsig", 0) == 0 || d.rfind(".ident", 0) == 0 || d.rfind(".file", 0) == 0) {
            return;
        }
        emit_raw("\t" + d);
    }

    void instruction(const Line& line) {
        const std::string& m = line.text;
        const std::vector<Operand>& ops = line.operands;
        bool b = line.byte;
        falls_through_ = true;
        auto need = [&](size_t n) {
            if (ops.size() != n) {
                fail(m + " takes " + std::to_string(n) + " operand(s)");
                return false;
            }
            return true;
        };
        if (m == "clrc" || m == "setc") {
            if (!need(0)) {
                return;
            }
            size_t next = next_instruction(index_);
            if (m == "clrc" && next < lines_.size() && lines_[next].text == "rrc") {
                clear_carry_pending_ = true;  // clrc, rrc is a logical shift
                return;
            }
            emit(m == "clrc" ? "clc" : "stc");
            carry_ = Carry::DIRECT;
            return;
        }
        if (carry_of_status(line) || zero_of_status(line)) {
            return;
        }
        if (m == "nop" || m == "dint" || m == "eint") {
            emit(m == "nop" ? "nop" : m == "dint" ? "cli" : "sti");
            return;
        }
        if (m == "ret" || m == "reti") {
            emit(m == "ret" ? "ret" : "iret");
            falls_through_ = false;
            return;
        }
        if (m == "jmp") {
            if (!need(1)) {
                return;
            }
            size_t target = jump_target();
            record_jump(target);
            if (jump_needs_direct_carry(target)) {
                carry_to_direct();
            }
            emit("jmp " + ops[0].expr);
            falls_through_ = false;
            return;
        }
        if (m[0] == 'j') {
            if (need(1)) {
                conditional_jump(m, ops[0].expr);
            }
            return;
        }
        if (m == "call" || m == "br") {
            if (need(1)) {
                call_or_branch(m == "call", ops[0]);
            }
            return;
        }
        if (m == "push") {
            if (need(1)) {
                push(ops[0], b);
            }
            return;
        }
        if (m == "pop") {
            if (need(1)) {
                pop(ops[0]);
            }
            return;
        }
        // Emulated instructions that are two-operand instructions.
        Operand zero;
        zero.kind = Operand::IMMEDIATE;
        zero.expr = "0";
        if (ops.size() == 1) {
            Operand one = zero;
            one.expr = "1";
            Operand two = zero;
            two.expr = "2";
            Operand all = zero;
            all.expr = "-1";
            if (m == "clr") {
                return clear(ops[0], b);
            }
            if (m == "tst") {
                return test(ops[0], b);
            }
            if (m == "inc" || m == "incd" || m == "dec" || m == "decd") {
                return increment(m, ops[0], b);
            }
            if (m == "rla") {
                return two_operand("add", ops[0], ops[0], b);
            }
            if (m == "rlc") {
                return two_operand("addc", ops[0], ops[0], b);
            }
            if (m == "adc") {
                return two_operand("addc", zero, ops[0], b);
            }
            if (m == "sbc") {
                return two_operand("subc", zero, ops[0], b);
            }
            if (m == "inv") {
                if (flags_read_after(index_) == 0) {
                    // NOT sets no flags, and none are read: 1 byte shorter.
                    single("not", ops[0], b);
                    flags_unknown();
                    return;
                }
                return two_operand("xor", all, ops[0], b);
            }
            if (m == "rra" || m == "rrc") {
                return shift_right(m == "rrc", ops[0], b);
            }
            if (m == "swpb") {
                return swap_bytes(ops[0]);
            }
            if (m == "sxt") {
                return sign_extend(ops[0]);
            }
        }
        if (ops.size() == 2) {
            static const char* const TWO[] = {"mov", "add", "addc", "sub", "subc", "cmp",
                                              "bit", "and", "bis",  "bic", "xor"};
            for (const char* t : TWO) {
                if (m == t) {
                    // Adding 1 or -1 is the MSP430's inc or dec, flags and all.
                    long v;
                    if (m == "add" && ops[0].kind == Operand::IMMEDIATE &&
                        parse_literal(ops[0].expr, v)) {
                        v &= b ? 0xFF : 0xFFFF;
                        if (v == 1 || v == (b ? 0xFF : 0xFFFF)) {
                            return increment(v == 1 ? "inc" : "dec", ops[1], b);
                        }
                    }
                    return two_operand(m, ops[0], ops[1], b);
                }
            }
        }
        fail("instruction not handled: " + m);
    }

    // "mov r2, Rn" and "and #1, Rn", where no flag is read after them: Rn =
    // the MSP430 carry, made from CF without the whole status register.
    // SBB of a register with itself gives 0 or -1 for CF; NEG or INC makes
    // that the carry, as CF holds it or its inverse.
    bool carry_of_status(const Line& line) {
        const std::vector<Operand>& ops = line.operands;
        if (!steps_.carry_reads || line.text != "mov" || line.byte || ops.size() != 2 ||
            ops[0].kind != Operand::REGISTER || ops[0].reg != SR || !is_register_home(ops[1]) ||
            home(ops[1].reg).reg == X86::SP) {
            return false;
        }
        size_t next = next_instruction(index_);
        if (next >= lines_.size()) {
            return false;
        }
        const Line& a = lines_[next];
        long one = 0;
        bool and_one = a.text == "and" && !a.byte && a.operands.size() == 2 &&
                       a.operands[0].kind == Operand::IMMEDIATE &&
                       parse_literal(a.operands[0].expr, one) && one == 1 &&
                       a.operands[1].kind == Operand::REGISTER && a.operands[1].reg == ops[1].reg;
        if (!and_one || flags_read_after(next) != 0 ||
            (carry_ != Carry::DIRECT && carry_ != Carry::INVERTED)) {
            return false;
        }
        std::string r = word_name(home(ops[1].reg).reg);
        emit("sbbw " + r + ", " + r);
        emit((carry_ == Carry::DIRECT ? "negw " : "incw ") + r);
        flags_unknown();
        done_with_ = next;
        return true;
    }

    // "mov r2, Rn", "rra Rn" and "and #1, Rn", where no flag is read after
    // them: Rn = the MSP430 zero flag, which ZF holds, without the whole
    // status register. MOV keeps the flags, so Rn is cleared first and made
    // 1 where ZF is set.
    bool zero_of_status(const Line& line) {
        const std::vector<Operand>& ops = line.operands;
        if (!steps_.zero_reads || line.text != "mov" || line.byte || ops.size() != 2 ||
            ops[0].kind != Operand::REGISTER || ops[0].reg != SR || !is_register_home(ops[1]) ||
            home(ops[1].reg).reg == X86::SP || !zn_valid_) {
            return false;
        }
        auto names_rn = [&](const Line& l, size_t count) {
            return !l.byte && l.operands.size() == count &&
                   l.operands[count - 1].kind == Operand::REGISTER &&
                   l.operands[count - 1].reg == ops[1].reg;
        };
        size_t shift = next_instruction(index_);
        if (shift >= lines_.size() || lines_[shift].text != "rra" || !names_rn(lines_[shift], 1)) {
            return false;
        }
        size_t next = next_instruction(shift);
        if (next >= lines_.size()) {
            return false;
        }
        const Line& a = lines_[next];
        long one = 0;
        if (a.text != "and" || !names_rn(a, 2) || a.operands[0].kind != Operand::IMMEDIATE ||
            !parse_literal(a.operands[0].expr, one) || one != 1 || flags_read_after(next) != 0) {
            return false;
        }
        std::string r = word_name(home(ops[1].reg).reg), done = new_local_label();
        emit("movw $0, " + r);
        emit("jnz " + done);
        emit("incw " + r);
        emit_raw(done + ":");
        flags_unknown();
        done_with_ = next;
        return true;
    }

    size_t next_instruction(size_t at) const {
        for (size_t i = at + 1; i < lines_.size(); ++i) {
            if (lines_[i].kind == Line::INSTRUCTION) {
                return i;
            }
            if (lines_[i].kind == Line::LABEL) {
                return lines_.size();
            }
        }
        return lines_.size();
    }

    void conditional_jump(const std::string& m, const std::string& target) {
        // Recorded first, also where the jump is refused, so that the next
        // pass sees the same ways into the label.
        size_t to = jump_target();
        record_jump(to);
        std::string j;
        if (m == "jeq" || m == "jz" || m == "jne" || m == "jnz" || m == "jn") {
            if (!zn_valid_) {
                return fail(m + " where the zero and sign flags are unknown");
            }
            j = (m == "jeq" || m == "jz") ? "je" : m == "jn" ? "js" : "jne";
        } else if (m == "jge" || m == "jl") {
            if (!zn_valid_ || !v_valid_) {
                return fail(m + " where the sign or overflow flag is unknown");
            }
            j = m;
        } else if (m == "jhs" || m == "jc" || m == "jlo" || m == "jnc") {
            bool set = m == "jhs" || m == "jc";
            switch (carry_) {
                case Carry::DIRECT:
                    j = set ? "jc" : "jnc";
                    break;
                case Carry::INVERTED:
                    j = set ? "jnc" : "jc";
                    break;
                case Carry::NOT_ZERO:
                    j = set ? "jne" : "je";
                    break;
                case Carry::UNKNOWN:
                    return fail(m + " where the carry is unknown");
            }
        } else {
            return fail("jump not handled: " + m);
        }
        if (!jump_needs_direct_carry(to)) {
            emit(j + " " + target);
            return;
        }
        // The label wants the carry as itself: on the taken way only, past
        // a jump of the opposite condition, CF is put right (the condition
        // is tested before, so the conversion may change CF).
        static const std::map<std::string, std::string> OPPOSITE = {
            {"je", "jne"}, {"jne", "je"}, {"js", "jns"}, {"jge", "jl"},
            {"jl", "jge"}, {"jc", "jnc"}, {"jnc", "jc"}};
        std::string past = new_local_label();
        emit(OPPOSITE.at(j) + " " + past);
        FlagState before = flags_now();
        carry_to_direct();
        emit("jmp " + target);
        emit_raw(past + ":");
        set_flags(before.carry, before.zn, before.v);
    }

    void call_or_branch(bool is_call, const Operand& target) {
        std::string verb = is_call ? "call " : "jmp ";
        if (target.kind == Operand::IMMEDIATE) {
            if (!is_call) {
                size_t to = jump_target();
                record_jump(to);
                if (jump_needs_direct_carry(to)) {
                    carry_to_direct();
                }
            }
            emit(verb + target.expr);
        } else if (target.kind == Operand::AUTOINCREMENT) {
            // The address is read, Rn stepped, then the call or jump made.
            X t = resolve(target, USE_BX | USE_BP);
            emit("movw " + t.text + ", %bx");
            increment_after(target, false, !is_call);
            emit(verb + "*%bx");
        } else {
            X t = resolve(target, USE_BX | USE_BP);
            emit(verb + "*" + t.word());
        }
        if (is_call) {
            flags_unknown();
            bp_is_sp_ = false;
        } else {
            falls_through_ = false;
        }
    }

    void push(const Operand& src, bool byte) {
        if (byte) {
            return fail("push.b");
        }
        if (src.kind == Operand::IMMEDIATE || (src.kind == Operand::REGISTER && src.reg == CG)) {
            // The 8086 has no PUSH of an immediate.
            emit("movw " + (src.kind == Operand::IMMEDIATE ? word_immediate(src) : "$0") + ", %bx");
            emit("pushw %bx");
        } else if (src.kind == Operand::REGISTER && src.reg == SP) {
            // The 8086 and 8088 push SP as it is after the decrement; the
            // MSP430 (and the 286 on) as it was before. A copy is the same
            // everywhere.
            emit("movw %sp, %bx");
            emit("pushw %bx");
        } else if (src.kind == Operand::REGISTER && src.reg == SR) {
            status_word_to_bx();
            emit("pushw %bx");
        } else {
            X s = resolve(src, USE_BX | USE_BP);
            emit("pushw " + s.word());
            increment_after(src, false);
        }
        bp_is_sp_ = false;
    }

    void pop(const Operand& dst) {
        if (dst.is_memory() && dst.reg == SP) {
            return fail("pop into the stack");
        }
        X d = resolve(dst, USE_BX | USE_BP);
        emit("popw " + d.word());
        bp_is_sp_ = false;
    }

    void clear(const Operand& dst, bool byte) {
        if (is_register_home(dst) && flags_read_after(index_) == 0) {
            std::string r = word_name(home(dst.reg).reg);
            emit("xorw " + r + ", " + r);
            return;
        }
        Operand zero;
        zero.kind = Operand::IMMEDIATE;
        zero.expr = "0";
        two_operand("mov", zero, dst, byte);
    }

    void test(const Operand& dst, bool byte) {
        if (is_register_home(dst) && (!byte || has_byte_halves(home(dst.reg).reg))) {
            X86 r = home(dst.reg).reg;
            std::string n = byte ? low_name(r) : word_name(r);
            emit(std::string(byte ? "testb " : "testw ") + n + ", " + n);
            flags_after_sub();  // CF = 0 is "no borrow": the MSP430 carry is 1, as tst sets it
            return;
        }
        Operand zero;
        zero.kind = Operand::IMMEDIATE;
        zero.expr = "0";
        two_operand("cmp", zero, dst, byte);
    }

    void increment(const std::string& m, const Operand& dst, bool byte) {
        bool up = m == "inc" || m == "incd";
        int n = (m == "incd" || m == "decd") ? 2 : 1;
        unsigned read = flags_read_after(index_);
        // INC and DEC leave CF alone; when nothing reads the MSP430 carry
        // (nor, for two steps, the overflow) they are the short form.
        if (!byte && is_register_home(dst) && !(read & FLAG_C) && (n == 1 || !(read & FLAG_V))) {
            std::string r = word_name(home(dst.reg).reg);
            for (int i = 0; i < n; ++i) {
                emit((up ? "incw " : "decw ") + r);
            }
            set_flags(Carry::UNKNOWN, true, true);
            if (dst.reg == SP) {
                bp_is_sp_ = false;
            }
            return;
        }
        if (byte && n == 1 && is_register_home(dst) && has_byte_halves(home(dst.reg).reg) &&
            !(read & FLAG_C)) {
            // A byte result in a register clears its high byte; MOV keeps the flags.
            X86 r = home(dst.reg).reg;
            emit((up ? "incb " : "decb ") + std::string(low_name(r)));
            emit("movb $0, %" + std::string(word_name(r)).substr(1, 1) + "h");
            set_flags(Carry::UNKNOWN, true, true);
            return;
        }
        if (n == 1 && !(read & FLAG_C) && !is_register_home(dst) &&
            (is_memory_home(dst) || dst.is_memory()) && dst.kind != Operand::AUTOINCREMENT) {
            // In memory, INC and DEC are a byte shorter than adding 1 too.
            X d = resolve(dst, USE_BX | USE_BP);
            emit((up ? "inc" : "dec") + std::string(byte ? "b " : "w ") + d.text);
            if (byte && is_memory_home(dst)) {
                emit("movb $0, " + d.text + "+1");
            }
            set_flags(Carry::UNKNOWN, true, true);
            return;
        }
        Operand amount;
        amount.kind = Operand::IMMEDIATE;
        amount.expr = std::to_string(n);
        two_operand(up ? "add" : "sub", amount, dst, byte);
    }

    // Applies a byte or word instruction of one operand (`form` is the 8086
    // mnemonic without its size letter) to `dst`, as the MSP430 does it: a
    // byte result in a register clears the register's high byte.
    void single(const std::string& form, const Operand& dst, bool byte) {
        char size = byte ? 'b' : 'w';
        std::string m = form + size + " ";
        if (!byte) {
            X d = resolve(dst, USE_BX | USE_BP);
            emit(m + d.word());
            return;
        }
        if (is_register_home(dst)) {
            X86 r = home(dst.reg).reg;
            if (has_byte_halves(r)) {
                emit(m + low_name(r));
                emit(std::string("movb $0, ") + high_name(r));
            } else {
                emit(std::string("movw ") + word_name(r) + ", %bx");
                emit(m + "%bl");
                emit("movb $0, %bh");
                emit(std::string("movw %bx, ") + word_name(r));
            }
            return;
        }
        X d = resolve(dst, USE_BX | USE_BP);
        emit(m + d.text);
        if (is_memory_home(dst)) {
            emit("movb $0, " + d.text + "+1");
        }
    }

    void shift_right(bool through_carry, const Operand& dst, bool byte) {
        if (!through_carry) {
            single("sar", dst, byte);
            set_flags(Carry::DIRECT, true, true);
            return;
        }
        unsigned read = flags_read_after(index_);
        if (clear_carry_pending_) {
            clear_carry_pending_ = false;
            single("shr", dst, byte);
            // SHR's OF is the operand's old top bit; the MSP430 clears V.
            set_flags(Carry::DIRECT, true, false);
            if (read & FLAG_V) {
                flags_of_rotated(dst, byte);
            }
            return;
        }
        carry_to_direct();
        single("rcr", dst, byte);
        // RCR sets no zero or sign flag, and OF from its top two bits.
        set_flags(Carry::DIRECT, false, false);
        if (read & (FLAG_ZN | FLAG_V)) {
            flags_of_rotated(dst, byte);
        }
    }

    // After RCR or SHR by one: ZF and SF of the result, OF clear and CF as
    // the shift left it, as the MSP430 sets its flags after RRC. TEST sets
    // the first three and clears CF, so the carry is set again after it on
    // the way where it was set.
    void flags_of_rotated(const Operand& dst, bool byte) {
        if (dst.kind == Operand::AUTOINCREMENT) {
            return fail("rrc of @Rn+ whose flags are read");
        }
        std::string test;
        if (is_register_home(dst)) {
            X86 r = home(dst.reg).reg;
            if (!byte) {
                test = std::string("testw ") + word_name(r) + ", " + word_name(r);
            } else if (has_byte_halves(r)) {
                test = std::string("testb ") + low_name(r) + ", " + low_name(r);
            } else {
                emit(std::string("movw ") + word_name(r) + ", %bx");
                test = "testb %bl, %bl";
            }
        } else {
            X d = resolve(dst, USE_BX | USE_BP);
            test = std::string(byte ? "testb $0xFF, " : "testw $0xFFFF, ") + d.text;
        }
        std::string set = new_local_label(), done = new_local_label();
        emit("jc " + set);
        emit(test);
        emit("jmp " + done);
        emit_raw(set + ":");
        emit(test);
        emit("stc");
        emit_raw(done + ":");
        set_flags(Carry::DIRECT, true, true);
    }

    void swap_bytes(const Operand& dst) {
        if (is_register_home(dst) && has_byte_halves(home(dst.reg).reg)) {
            X86 r = home(dst.reg).reg;
            emit(std::string("xchgb ") + high_name(r) + ", " + low_name(r));
            return;
        }
        X d = resolve(dst, USE_BP);
        emit("movw " + d.word() + ", %bx");
        emit("xchgb %bh, %bl");
        emit("movw %bx, " + d.word());
    }

    void sign_extend(const Operand& dst) {
        X d = resolve(dst, USE_BX | USE_BP);
        if (d.kind == X::REG && d.reg == X86::AX) {
            emit("cbw");
        } else {
            emit("xchgw %ax, " + d.word());
            emit("cbw");
            emit("xchgw %ax, " + d.word());
        }
        if (flags_read_after(index_) != 0) {
            emit(d.kind == X::REG ? "testw " + d.word() + ", " + d.word()
                                  : "testw $0xFFFF, " + d.word());
            flags_after_logic();
        } else {
            flags_unknown();
        }
    }

    // After an operand @Rn+, steps Rn on by 1 or 2 without changing the
    // flags when anything later reads them.
    // `keep` keeps them in any case (a branch, whose target may read them).
    void increment_after(const Operand& src, bool byte, bool keep = false) {
        if (src.kind != Operand::AUTOINCREMENT) {
            return;
        }
        if (src.reg == SP || src.reg < 4) {
            return fail("@r" + std::to_string(src.reg) + "+");
        }
        int n = byte ? 1 : 2;
        bool keep_flags = keep || flags_read_after(index_) != 0;
        const Home& h = home(src.reg);
        if (h.reg != X86::NONE) {
            std::string r = word_name(h.reg);
            if (keep_flags && (h.reg == X86::SI || h.reg == X86::DI)) {
                emit("leaw " + std::to_string(n) + "(" + r + "), " + r);
                return;
            }
            if (keep_flags) {
                emit("pushf");
            }
            for (int i = 0; i < n; ++i) {
                emit("incw " + r);
            }
            if (keep_flags) {
                emit("popf");
            }
            return;
        }
        if (keep_flags) {
            emit("pushf");
        }
        emit("addw $" + std::to_string(n) + ", " + h.memory);
        if (keep_flags) {
            emit("popf");
        }
    }

    struct Operation {
        const char* x86;  // the 8086 mnemonic without its size letter
        enum Flags { NONE, ADD, SUB, LOGIC, XOR } flags;
        bool writes;
        bool changes_8086_flags;
    };

    static Operation operation(const std::string& m) {
        if (m == "mov")
            return {"mov", Operation::NONE, true, false};
        if (m == "add")
            return {"add", Operation::ADD, true, true};
        if (m == "addc")
            return {"adc", Operation::ADD, true, true};
        if (m == "sub")
            return {"sub", Operation::SUB, true, true};
        if (m == "subc")
            return {"sbb", Operation::SUB, true, true};
        if (m == "cmp")
            return {"cmp", Operation::SUB, false, true};
        if (m == "bit")
            return {"test", Operation::LOGIC, false, true};
        if (m == "and")
            return {"and", Operation::LOGIC, true, true};
        if (m == "xor")
            return {"xor", Operation::XOR, true, true};
        if (m == "bis")
            return {"or", Operation::NONE, true, true};
        return {"and", Operation::NONE, true, true};  // bic: AND with the complement
    }

    void two_operand(const std::string& m, const Operand& src, const Operand& dst, bool byte) {
        Operation op = operation(m);
        bool bic = m == "bic";
        if (m == "addc") {
            carry_to_direct();
        } else if (m == "subc") {
            carry_to_inverted();
        }
        if (!error_.empty()) {
            return;
        }
        if (src.kind == Operand::AUTOINCREMENT && dst.kind != Operand::IMMEDIATE &&
            dst.reg == src.reg) {
            return fail("@Rn+ with Rn in the destination");
        }
        if (dst.kind == Operand::IMMEDIATE || (dst.kind == Operand::REGISTER && dst.reg == CG)) {
            return fail("constant destination");
        }
        if (dst.kind == Operand::REGISTER && dst.reg == SR && op.writes) {
            return fail("writing the status register");
        }
        if (src.kind == Operand::REGISTER && src.reg == PC) {
            return fail("reading the program counter");
        }
        // BIS and BIC do not change the MSP430 flags; OR and AND do.
        bool keep_flags =
            op.flags == Operation::NONE && op.changes_8086_flags && flags_read_after(index_) != 0;
        std::string size = byte ? "b " : "w ";
        std::string name = std::string(op.x86) + size;
        store_flags_free_ = m == "mov" && src.kind == Operand::IMMEDIATE &&
                            word_immediate(src) == "$0" && flags_read_after(index_) == 0;
        auto main_op = [&](const std::string& s, const std::string& d) {
            if (keep_flags) {
                emit("pushf");
            }
            emit(name + s + ", " + d);
            // A BIS leaves the flags of its OR, which nothing reads where no
            // later instruction reads the MSP430's (x86_peephole.cpp may
            // then shorten the OR).
            code_.back().flags_free =
                store_flags_free_ || (m == "bis" && flags_read_after(index_) == 0);
            if (keep_flags) {
                emit("popf");
            }
        };

        if (dst.kind == Operand::REGISTER && dst.reg == SR) {
            // bit #n, r2 and cmp #n, r2: test the status bits themselves.
            status_word_to_bx();
            X s = resolve(src, USE_BP);
            if (bic) {
                return fail("bic on the status register");
            }
            emit(name +
                 (byte ? (src.kind == Operand::IMMEDIATE ? byte_immediate(src) : s.text)
                       : s.word()) +
                 ", " + (byte ? "%bl" : "%bx"));
        } else if (!byte) {
            word_operation(op, bic, name, src, dst, main_op);
        } else {
            byte_operation(op, bic, name, src, dst, main_op);
        }
        if (!error_.empty()) {
            return;
        }
        bool xor_v = op.flags == Operation::XOR && (flags_read_after(index_) & FLAG_V);
        if (xor_v) {
            overflow_of_xor(src, dst, byte);
        }
        increment_after(src, byte);
        if (dst.kind == Operand::REGISTER && dst.reg == SP) {
            bp_is_sp_ = false;
        }
        switch (op.flags) {
            case Operation::NONE:
                break;
            case Operation::ADD:
                flags_after_add();
                break;
            case Operation::SUB:
                flags_after_sub();
                break;
            case Operation::LOGIC:
                flags_after_logic();
                break;
            case Operation::XOR:
                set_flags(Carry::NOT_ZERO, true, xor_v);
                break;
        }
    }

    // After XOR, where V is read: the MSP430 sets V when both operands were
    // negative, that is when the source is negative and the result is not;
    // the 8086 clears OF. OF is set in the flags word on the stack where
    // that holds. The source is read again after the XOR, so it must not
    // be the destination.
    void overflow_of_xor(const Operand& src, const Operand& dst, bool byte) {
        long value = 0;
        bool literal = src.kind == Operand::IMMEDIATE && parse_literal(src.expr, value);
        long sign = byte ? 0x80 : 0x8000;
        if (literal && !(value & sign)) {
            return;  // a positive source: V is clear, as OF is
        }
        if (!literal) {
            bool same = src.kind == Operand::REGISTER && dst.kind == Operand::REGISTER &&
                        src.reg == dst.reg;
            bool may_overlap = src.is_memory() && dst.is_memory();
            if (same || may_overlap || (src.kind == Operand::REGISTER && src.reg == SR)) {
                return fail("xor whose overflow is read, with this source and destination");
            }
            // MOV keeps the flags of the XOR.
            if (byte) {
                byte_to_bl(src);
            } else if (is_register_home(src)) {
                emit(std::string("movw ") + word_name(home(src.reg).reg) + ", %bx");
            } else {
                X x = resolve(src, USE_BX | USE_BP);
                emit("movw " + x.word() + ", %bx");
            }
        }
        std::string done = new_local_label();
        emit("pushf");
        emit("js " + done);
        if (!literal) {
            emit(byte ? "testb %bl, %bl" : "testw %bx, %bx");
            emit("jns " + done);
        }
        emit("movw %sp, %bp");
        emit("orb $8, 1(%bp)");  // OF, bit 11 of the flags
        emit_raw(done + ":");
        emit("popf");
        bp_is_sp_ = false;
    }

    template <typename MainOp>
    void word_operation(const Operation& op, bool bic, const std::string& /*name*/,
                        const Operand& src, const Operand& dst, MainOp main_op) {
        (void)op;
        bool src_in_bx = false;
        std::string s;
        X86 used = X86::NONE;
        if (src.kind == Operand::REGISTER && src.reg == SR) {
            // bic r2, Rn: clang's "not carry" after a compare, dst & ~SR.
            status_word_to_bx();
            if (bic) {
                emit("notw %bx");
            }
            src_in_bx = true;
            s = "%bx";
        } else if (src.kind == Operand::IMMEDIATE) {
            s = bic ? complement_immediate(src, false) : word_immediate(src);
        } else if (is_register_home(src) && !bic) {
            s = word_name(home(src.reg).reg);
        } else if (dst.kind == Operand::REGISTER && home(dst.reg).reg != X86::NONE && !bic) {
            // A register destination takes any source.
            X x = resolve(src, USE_BX | USE_BP);
            s = x.word();
        } else {
            // Memory to memory goes through BX; so does the complement of BIC.
            X x = resolve(src, USE_BX | USE_BP);
            if (!(x.kind == X::REG && x.reg == X86::BX)) {
                emit("movw " + x.word() + ", %bx");
            }
            if (bic) {
                emit("notw %bx");
            }
            src_in_bx = true;
            s = "%bx";
        }
        X d = resolve(dst, src_in_bx ? USE_BP : without(USE_BX | USE_BP, used));
        main_op(s, d.word());
    }

    template <typename MainOp>
    void byte_operation(const Operation& op, bool bic, const std::string& /*name*/,
                        const Operand& src, const Operand& dst, MainOp main_op) {
        bool is_mov = std::string(op.x86) == "mov" && !bic;
        if (is_register_home(dst)) {
            X86 r = home(dst.reg).reg;
            if (r == X86::SP) {
                return fail("byte operation on the stack pointer");
            }
            if (is_mov && src.kind == Operand::IMMEDIATE) {
                emit("movw " + byte_immediate(src) + ", " + word_name(r));
                return;
            }
            if (has_byte_halves(r)) {
                std::string s;
                if (bic) {
                    s = byte_complement(src, USE_BX | USE_BP);
                } else {
                    X86 used;
                    s = byte_source(src, USE_BX | USE_BP, &used);
                }
                main_op(s, low_name(r));
                if (op.writes) {
                    emit(std::string("movb $0, ") + high_name(r));
                }
                return;
            }
            // SI and DI have no byte halves: work in BL.
            if (is_mov) {
                byte_to_bl(src);
                emit("movb $0, %bh");
                emit(std::string("movw %bx, ") + word_name(r));
                return;
            }
            std::string s;
            if (bic && src.kind != Operand::IMMEDIATE) {
                // The complement of the source's byte, its high byte 0,
                // ANDed with the whole word: the low byte as BIC.B leaves
                // it, the high byte cleared. BIC sets no flags.
                byte_to_bl(src);
                emit("notb %bl");
                emit("movb $0, %bh");
                bool keep = flags_read_after(index_) != 0;
                if (keep) {
                    emit("pushf");
                }
                emit(std::string("andw %bx, ") + word_name(r));
                if (keep) {
                    emit("popf");
                }
                return;
            }
            // A source in SI or DI lends its low byte through AL: XCHG with
            // AX keeps the flags, and a second one puts both back.
            std::string swap;
            if (bic) {
                s = complement_immediate(src, true);
            } else if (is_register_home(src) && !has_byte_halves(home(src.reg).reg)) {
                if (src.reg == dst.reg) {
                    s = "%bl";
                } else {
                    swap = std::string("xchgw %ax, ") + word_name(home(src.reg).reg);
                    s = "%al";
                }
            } else {
                X86 used;
                s = byte_source(src, USE_BP, &used);
            }
            if (!swap.empty()) {
                emit(swap);
            }
            emit(std::string("movw ") + word_name(r) + ", %bx");
            main_op(s, "%bl");
            if (op.writes) {
                emit("movb $0, %bh");
                emit(std::string("movw %bx, ") + word_name(r));
            }
            if (!swap.empty()) {
                emit(swap);
            }
            return;
        }
        if (is_memory_home(dst)) {
            std::string memory = home(dst.reg).memory;
            if (is_mov && src.kind == Operand::IMMEDIATE) {
                emit("movw " + byte_immediate(src) + ", " + memory);
                code_.back().flags_free = store_flags_free_;
                return;
            }
            std::string s;
            if (bic) {
                s = byte_complement(src, USE_BX | USE_BP);
            } else if (src.kind == Operand::IMMEDIATE ||
                       (is_register_home(src) && has_byte_halves(home(src.reg).reg))) {
                X86 used;
                s = byte_source(src, USE_BX | USE_BP, &used);
            } else {
                byte_to_bl(src);
                s = "%bl";
            }
            main_op(s, memory);
            if (op.writes) {
                emit("movb $0, " + memory + "+1");
            }
            return;
        }
        // A memory destination.
        std::string s;
        X86 used = X86::NONE;
        if (bic) {
            s = byte_complement(src, USE_BX | USE_BP);
            used = X86::BX;
        } else if (src.kind == Operand::IMMEDIATE ||
                   (is_register_home(src) && has_byte_halves(home(src.reg).reg))) {
            s = byte_source(src, USE_BX | USE_BP, &used);
        } else {
            byte_to_bl(src);
            s = "%bl";
            used = X86::BX;
        }
        X d = resolve(dst, without(USE_BX | USE_BP, used));
        main_op(s, d.text);
    }

    // The complement of a byte source, as an immediate or in BL.
    std::string byte_complement(const Operand& src, unsigned scratch) {
        (void)scratch;
        if (src.kind == Operand::IMMEDIATE) {
            return complement_immediate(src, true);
        }
        byte_to_bl(src);
        emit("notb %bl");
        return "%bl";
    }

    std::vector<Line> lines_;
    Steps steps_;
    size_t index_ = 0;
    std::vector<X86Line> code_;
    std::string error_;
    Carry carry_ = Carry::UNKNOWN;
    bool zn_valid_ = false;
    bool v_valid_ = false;
    bool bp_is_sp_ = false;
    bool falls_through_ = false;
    bool skipping_ = false;
    bool in_code_ = true;  // in a .text section
    bool clear_carry_pending_ = false;
    bool store_flags_free_ = false;  // a store of 0 where no later instruction reads the flags
    size_t done_with_ = SIZE_MAX;    // an instruction translated with the one before it
    int local_labels_ = 0;           // labels the translation makes, .Lx86_<n>
    FlowGraph graph_;
    std::vector<unsigned> live_after_;  // line -> the flags read after it
    std::vector<FlagState> entries_;    // block -> the state at its entry
    std::vector<Context> context_;      // block -> what the block before left
    std::vector<FunctionHomes> functions_;
    std::vector<int> function_of_line_;  // line -> its function in functions_, or -1
    BlockExit exit_;                     // what the block at hand leaves
};

}  // namespace

bool leave_out(Steps& steps, const std::string& name) {
    bool* step = name == "home-registers"      ? &steps.home_registers
                 : name == "copies"            ? &steps.copies
                 : name == "dead-stores"       ? &steps.dead_stores
                 : name == "high-bytes"        ? &steps.high_bytes
                 : name == "byte-swap"         ? &steps.byte_swap
                 : name == "jumps-past-labels" ? &steps.jumps_past_labels
                 : name == "carry-reads"       ? &steps.carry_reads
                 : name == "zero-reads"        ? &steps.zero_reads
                 : name == "bp-zero-stores"    ? &steps.bp_zero_stores
                 : name == "immediates-added-last" ? &steps.immediates_added_last
                 : name == "leaf-routines"     ? &steps.leaf_routines
                 : name == "high-byte-ors"     ? &steps.high_byte_ors
                 : name == "repeated-home-stores" ? &steps.repeated_home_stores
                 : name == "repeated-constants" ? &steps.repeated_constants
                 : name == "high-bytes-into-calls" ? &steps.high_bytes_into_calls
                 : name == "compares-with-copies" ? &steps.compares_with_copies
                                               : nullptr;
    if (step) {
        *step = false;
    }
    return step != nullptr;
}

Result translate(const std::string& msp430_assembly, const Steps& steps) {
    std::vector<Line> lines;
    Result result;
    if (!parse_lines(msp430_assembly, lines, result.error)) {
        return result;
    }
    return Translator(std::move(lines), steps).run();
}

}  // namespace msp430_to_8086
