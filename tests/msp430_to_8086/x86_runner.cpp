#include "x86_runner.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "translator.h"

namespace {

constexpr uint64_t SEGMENT = 0x1000;
constexpr uint64_t BASE = SEGMENT * 16;
constexpr uint16_t STACK_TOP = 0xFFF0;
// What the image leaves below STACK_TOP at the least, for the stack.
constexpr uint16_t STACK_ROOM = 0x1000;
// Where the called function returns to: a HLT placed by the harness.
constexpr uint16_t RETURN_STUB = 0xFFF8;

int reg16(uc_engine* uc, int index) {
    static const int REGS[] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                               UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
    int value = 0;
    uc_reg_read(uc, REGS[index & 7], &value);
    return value & 0xFFFF;
}

// The divisor of a DIV or IDIV from its ModR/M byte and what follows it (all
// segments are the one segment here).
int divisor(uc_engine* uc, const uint8_t* at, bool word) {
    uint8_t modrm = at[0];
    int mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) {
        int r = reg16(uc, word ? rm : rm & 3);
        return word ? r : (rm < 4 ? r & 0xFF : r >> 8);
    }
    static const int BASE_A[] = {3, 3, 5, 5, 6, 7, 5, 3}, BASE_B[] = {6, 7, 6, 7, -1, -1, -1, -1};
    int address = 0;
    if (mod == 0 && rm == 6) {
        address = at[1] | at[2] << 8;
    } else {
        address = reg16(uc, BASE_A[rm]) + (BASE_B[rm] >= 0 ? reg16(uc, BASE_B[rm]) : 0);
        if (mod == 1) {
            address += static_cast<int8_t>(at[1]);
        } else if (mod == 2) {
            address += at[1] | at[2] << 8;
        }
    }
    uint8_t bytes[2] = {};
    uc_mem_read(uc, BASE + (address & 0xFFFF), bytes, 2);
    return word ? bytes[0] | bytes[1] << 8 : bytes[0];
}

}  // namespace

bool run_command(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return false;
    }
    char buffer[512];
    output.clear();
    while (fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    return pclose(pipe) == 0;
}

// The 8086 stores SP after its decrement on PUSH SP (the 286 and later, and
// Unicorn, store it before); its IDIV raises interrupt 0 for a quotient of
// 8000h (80h for a byte), which the 286 and later return; and any DIV or
// IDIV whose quotient does not fit, a zero divisor among them, raises it too.
void TranslatedProgram::judge_instruction(uc_engine* uc, uint64_t address, uint32_t size,
                                          void* self) {
    auto* program = static_cast<TranslatedProgram*>(self);
    uint8_t code[8] = {};
    uc_mem_read(uc, address, code, size < sizeof code ? size : sizeof code);
    size_t i = 0;
    while (i < 4 && (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E ||
                     code[i] == 0xF2 || code[i] == 0xF3)) {
        ++i;
    }
    std::string later;
    if (code[i] == 0x54) {
        later = "PUSH SP";
    } else if ((code[i] == 0xF6 || code[i] == 0xF7) && ((code[i + 1] >> 3) & 7) >= 6) {
        bool word = code[i] == 0xF7;
        bool is_signed = ((code[i + 1] >> 3) & 7) == 7;
        long d = divisor(uc, code + i + 1, word);
        long ax = reg16(uc, 0), dx = reg16(uc, 2);
        long dividend = word ? (dx << 16 | ax) : ax;
        if (is_signed) {
            d = word ? static_cast<int16_t>(d) : static_cast<int8_t>(d);
            dividend = word ? static_cast<int32_t>(dividend) : static_cast<int16_t>(dividend);
        }
        long limit = word ? 0xFFFF : 0xFF, signed_limit = word ? 0x7FFF : 0x7F;
        if (d == 0) {
            later = "DIV or IDIV by zero";
        } else if (!is_signed && dividend / d > limit) {
            later = "DIV quotient too large";
        } else if (is_signed && (dividend / d > signed_limit || dividend / d < -signed_limit)) {
            later = "IDIV quotient out of the 8086's range";
        }
    }
    if (!later.empty() && program->later_.empty()) {
        char where[16];
        snprintf(where, sizeof where, " at %04X", static_cast<unsigned>(address - BASE));
        program->later_ = later + where;
        uc_emu_stop(uc);
    }
}

TranslatedProgram::~TranslatedProgram() {
    if (uc_) {
        uc_close(uc_);
    }
}

bool TranslatedProgram::build(const std::string& msp430_assembly, const std::string& name) {
    msp430_to_8086::Result result = msp430_to_8086::translate(msp430_assembly);
    if (!result.ok) {
        error_ = "translation: " + result.error;
        return false;
    }
    translation_ = result.output;
    const std::string work = TEST_WORK;
    const std::string stem = work + "/" + name;
    std::string out;
    run_command("mkdir -p " + work, out);
    std::ofstream(stem + ".s") << result.output;
    if (!run_command(std::string(TEST_AS) + " --32 -o " + stem + ".o " + stem + ".s", out) ||
        !run_command(std::string(TEST_CPP) + " -m32 -c -x assembler-with-cpp -o " + stem +
                         ".runtime.o " RUNTIME_SOURCE,
                     out) ||
        !run_command(std::string(TEST_LD) + " -m elf_i386 -T " TEST_LINKER_SCRIPT " -o " + stem +
                         ".elf " + stem + ".o " + stem + ".runtime.o",
                     out) ||
        !run_command(std::string(TEST_OBJCOPY) + " -O binary " + stem + ".elf " + stem + ".bin",
                     out)) {
        error_ = out;
        return false;
    }
    if (!run_command(std::string(TEST_NM) + " " + stem + ".elf", out)) {
        error_ = out;
        return false;
    }
    std::istringstream symbols(out);
    std::string address, type, symbol;
    while (symbols >> address >> type >> symbol) {
        unsigned long value = strtoul(address.c_str(), nullptr, 16);
        if (symbol == "__image_end" && value > STACK_TOP - STACK_ROOM) {
            error_ = "the image takes " + std::to_string(value) +
                     " bytes of the segment, leaving too little for the stack";
            return false;
        }
        symbols_[symbol] = static_cast<uint16_t>(value);
    }
    std::ifstream image_file(stem + ".bin", std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(image_file)),
                            std::istreambuf_iterator<char>());

    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK ||
        uc_mem_map(uc_, BASE, 0x10000, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_write(uc_, BASE, image.data(), image.size()) != UC_ERR_OK) {
        error_ = "unicorn set-up";
        return false;
    }
    if (uc_hook_add(uc_, &hook_, UC_HOOK_CODE, reinterpret_cast<void*>(judge_instruction), this, 1,
                    0) != UC_ERR_OK) {
        error_ = "unicorn hook";
        return false;
    }
    const uint8_t hlt = 0xF4;
    uc_mem_write(uc_, BASE + RETURN_STUB, &hlt, 1);
    return true;
}

uint16_t TranslatedProgram::symbol(const std::string& name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? 0 : it->second;
}

void TranslatedProgram::write_word(uint16_t offset, uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uc_mem_write(uc_, BASE + offset, bytes, 2);
}

uint16_t TranslatedProgram::read_word(uint16_t offset) {
    uint8_t bytes[2] = {};
    uc_mem_read(uc_, BASE + offset, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

Msp430Registers TranslatedProgram::call(const std::string& function, const Msp430Registers& in,
                                        bool* kept) {
    constexpr uint16_t MARK_CX = 0xC10C, MARK_SI = 0x5109, MARK_DI = 0xD108;
    int segment = SEGMENT;
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        uc_reg_write(uc_, reg, &segment);
    }
    int sp = STACK_TOP - 2;
    write_word(static_cast<uint16_t>(sp), RETURN_STUB);
    int ax = in.r12, dx = in.r13, cx = MARK_CX, si = MARK_SI, di = MARK_DI, bx = 0x5A5A,
        bp = 0xA5A5, flags = 0x0002;
    uc_reg_write(uc_, UC_X86_REG_SP, &sp);
    uc_reg_write(uc_, UC_X86_REG_AX, &ax);
    uc_reg_write(uc_, UC_X86_REG_DX, &dx);
    uc_reg_write(uc_, UC_X86_REG_CX, &cx);
    uc_reg_write(uc_, UC_X86_REG_SI, &si);
    uc_reg_write(uc_, UC_X86_REG_DI, &di);
    uc_reg_write(uc_, UC_X86_REG_BX, &bx);
    uc_reg_write(uc_, UC_X86_REG_BP, &bp);
    uc_reg_write(uc_, UC_X86_REG_FLAGS, &flags);
    later_.clear();
    write_word(symbol("__msp430_r14"), in.r14);
    write_word(symbol("__msp430_r15"), in.r15);
    uc_err err = uc_emu_start(uc_, BASE + symbol(function), BASE + RETURN_STUB, 0, 100000);
    Msp430Registers out;
    int out_ax = 0, out_dx = 0, out_cx = 0, out_si = 0, out_di = 0, out_sp = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_AX, &out_ax);
    uc_reg_read(uc_, UC_X86_REG_DX, &out_dx);
    uc_reg_read(uc_, UC_X86_REG_CX, &out_cx);
    uc_reg_read(uc_, UC_X86_REG_SI, &out_si);
    uc_reg_read(uc_, UC_X86_REG_DI, &out_di);
    uc_reg_read(uc_, UC_X86_REG_SP, &out_sp);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    out.r12 = static_cast<uint16_t>(out_ax);
    out.r13 = static_cast<uint16_t>(out_dx);
    out.r14 = read_word(symbol("__msp430_r14"));
    out.r15 = read_word(symbol("__msp430_r15"));
    if (kept) {
        *kept = err == UC_ERR_OK && later_.empty() && ip == RETURN_STUB &&
                (out_sp & 0xFFFF) == STACK_TOP && out_cx == MARK_CX && out_si == MARK_SI &&
                out_di == MARK_DI;
    }
    return out;
}

void TranslatedProgram::write_bytes(uint16_t offset, const uint8_t* bytes, size_t n) {
    uc_mem_write(uc_, BASE + offset, bytes, n);
}

void TranslatedProgram::read_bytes(uint16_t offset, uint8_t* bytes, size_t n) {
    uc_mem_read(uc_, BASE + offset, bytes, n);
}

bool TranslatedProgram::call_all(const std::string& function, uint16_t r[16], uint64_t limit) {
    int segment = SEGMENT;
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        uc_reg_write(uc_, reg, &segment);
    }
    int sp = STACK_TOP - 2;
    write_word(static_cast<uint16_t>(sp), RETURN_STUB);
    struct {
        int msp430;
        int x86;
    } const IN_REGISTERS[] = {{12, UC_X86_REG_AX},
                              {13, UC_X86_REG_DX},
                              {10, UC_X86_REG_CX},
                              {9, UC_X86_REG_SI},
                              {8, UC_X86_REG_DI}};
    for (const auto& home : IN_REGISTERS) {
        int value = r[home.msp430];
        uc_reg_write(uc_, home.x86, &value);
    }
    int bx = 0x5A5A, bp = 0xA5A5, flags = 0x0002;
    uc_reg_write(uc_, UC_X86_REG_SP, &sp);
    uc_reg_write(uc_, UC_X86_REG_BX, &bx);
    uc_reg_write(uc_, UC_X86_REG_BP, &bp);
    uc_reg_write(uc_, UC_X86_REG_FLAGS, &flags);
    const int IN_MEMORY[] = {4, 5, 6, 7, 11, 14, 15};
    for (int n : IN_MEMORY) {
        write_word(symbol("__msp430_r" + std::to_string(n)), r[n]);
    }
    later_.clear();
    uc_err err = uc_emu_start(uc_, BASE + symbol(function), BASE + RETURN_STUB, 0, limit);
    for (const auto& home : IN_REGISTERS) {
        int value = 0;
        uc_reg_read(uc_, home.x86, &value);
        r[home.msp430] = static_cast<uint16_t>(value);
    }
    for (int n : IN_MEMORY) {
        r[n] = read_word(symbol("__msp430_r" + std::to_string(n)));
    }
    int out_sp = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_SP, &out_sp);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    ran_out_ = err == UC_ERR_OK && later_.empty() && ip != RETURN_STUB;
    return err == UC_ERR_OK && later_.empty() && ip == RETURN_STUB &&
           (out_sp & 0xFFFF) == STACK_TOP;
}
