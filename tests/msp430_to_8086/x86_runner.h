// Runs translated MSP430 code on an emulated 8086-family processor: the
// translation is assembled with the translator's runtime, linked into a flat
// image and loaded into Unicorn's 16-bit x86 mode with CS = DS = ES = SS.
// Unicorn behaves as a 286 or later where the 8086 differs, so each executed
// instruction is also judged against the 8086's own rules.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include <unicorn/unicorn.h>

// The MSP430 argument and result registers R12 to R15.
struct Msp430Registers {
    uint16_t r12 = 0;
    uint16_t r13 = 0;
    uint16_t r14 = 0;
    uint16_t r15 = 0;
};

// Runs a shell command; its output (standard error too) in `output`.
bool run_command(const std::string& command, std::string& output);

class TranslatedProgram {
  public:
    TranslatedProgram() = default;
    ~TranslatedProgram();
    TranslatedProgram(const TranslatedProgram&) = delete;
    TranslatedProgram& operator=(const TranslatedProgram&) = delete;

    // Translates, assembles and links `msp430_assembly`; on failure, error()
    // says where.
    bool build(const std::string& msp430_assembly, const std::string& name);
    const std::string& error() const { return error_; }
    const std::string& translation() const { return translation_; }

    // Calls `function` as translated code calls it, with R12 to R15 given and
    // the callee-saved registers R8 = DI, R9 = SI, R10 = CX set to marks;
    // returns R12 to R15 as it left them. `kept` tells whether those marks,
    // BP excepted, and SP came back unchanged.
    Msp430Registers call(const std::string& function, const Msp430Registers& in, bool* kept);

    // Calls `function` with every MSP430 register R4 to R15 in its home
    // (r[1], the stack pointer, is the harness's); returns them as it left
    // them, and false when it did not return with SP as it was, broke an
    // 8086 rule or ran `limit` instructions (ran_out() then says so).
    bool call_all(const std::string& function, uint16_t r[16], uint64_t limit = 200000);
    bool ran_out() const { return ran_out_; }

    void write_bytes(uint16_t offset, const uint8_t* bytes, size_t n);
    void read_bytes(uint16_t offset, uint8_t* bytes, size_t n);

    // What the last call did that an 8086 or 8088 does otherwise than the
    // emulated processor (PUSH SP, a DIV or IDIV that raises interrupt 0 on
    // the 8086), or empty.
    const std::string& only_on_later_processors() const { return later_; }

    uint16_t symbol(const std::string& name) const;
    void write_word(uint16_t offset, uint16_t value);
    uint16_t read_word(uint16_t offset);

  private:
    static void judge_instruction(uc_engine* uc, uint64_t address, uint32_t size, void* self);

    uc_engine* uc_ = nullptr;
    uc_hook hook_ = 0;
    std::string later_;
    bool ran_out_ = false;
    std::map<std::string, uint16_t> symbols_;
    std::string error_;
    std::string translation_;
};
