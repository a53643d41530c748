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
// Where the called function returns to: a HLT placed by the harness.
constexpr uint16_t RETURN_STUB = 0xFFF8;

bool run(const std::string& command, std::string& output) {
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

}  // namespace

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
    run("mkdir -p " + work, out);
    std::ofstream(stem + ".s") << result.output;
    if (!run(std::string(TEST_AS) + " --32 -o " + stem + ".o " + stem + ".s", out) ||
        !run(std::string(TEST_CPP) + " -m32 -c -x assembler-with-cpp -o " + stem +
                 ".runtime.o " RUNTIME_SOURCE,
             out) ||
        !run(std::string(TEST_LD) + " -m elf_i386 -T " TEST_LINKER_SCRIPT " -o " + stem + ".elf " +
                 stem + ".o " + stem + ".runtime.o",
             out) ||
        !run(std::string(TEST_OBJCOPY) + " -O binary " + stem + ".elf " + stem + ".bin", out)) {
        error_ = out;
        return false;
    }
    if (!run(std::string(TEST_NM) + " " + stem + ".elf", out)) {
        error_ = out;
        return false;
    }
    std::istringstream symbols(out);
    std::string address, type, symbol;
    while (symbols >> address >> type >> symbol) {
        symbols_[symbol] = static_cast<uint16_t>(strtoul(address.c_str(), nullptr, 16));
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
        *kept = err == UC_ERR_OK && ip == RETURN_STUB && (out_sp & 0xFFFF) == STACK_TOP &&
                out_cx == MARK_CX && out_si == MARK_SI && out_di == MARK_DI;
    }
    return out;
}
