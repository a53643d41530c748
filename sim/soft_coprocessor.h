// A coprocessor in software, behaving as an x87 does for the instructions the
// program uses: eight registers with tags and a top-of-stack pointer, the
// control and status words, masked exception responses, and the 94-byte
// real-mode FNSAVE image.
//
// Values are held in host doubles. The program stores every result as a
// single before using it again, and rounding first to 53 bits and then to 24
// gives the same single as rounding the exact result once for +, -, * and /,
// so the singles the program sees are those of the x87's 64-bit precision.
// The precision control field is kept but not applied; the rounding control
// field is applied when a value is stored as a single. Arithmetic itself
// rounds to nearest, so under a directed rounding a stored single can differ
// from the x87's when the exact result lies within half a unit of a double of
// a single. Results and exception flags are computed with integers
// (sim/soft_float.h), never by the host's floating-point unit, so they are
// the same on every host.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/machine.h"
#include "sim/soft_float.h"

namespace sim {

constexpr uint16_t X87_INITIAL_CONTROL_WORD = 0x037F;
constexpr size_t X87_SAVE_IMAGE_SIZE = 94;

// 80-bit extended format: 64-bit significand with explicit integer bit, then
// sign and 15-bit exponent, little-endian.
std::array<uint8_t, 10> extended_from_double(double value);
double double_from_extended(const uint8_t* bytes);

class SoftCoprocessor : public Coprocessor {
  public:
    explicit SoftCoprocessor(uint16_t initial_control_word = X87_INITIAL_CONTROL_WORD);

    COPTEST_X87_OPERATIONS(COPTEST_X87_OVERRIDE)
    std::vector<uint8_t> state_image() override;

    uint16_t control_word() const { return control_; }
    uint16_t status_word() const;
    unsigned depth() const;  // registers in use

  protected:
    // The arithmetic itself, for models of defective parts to replace on the
    // operands they get wrong. `a` is ST(0), `b` the memory operand; the
    // result comes with the exception flags it raised.
    virtual soft_float::Double multiply(double a, double b);
    virtual soft_float::Double divide(double a, double b);

  private:
    enum class Arith { Multiply, Divide, Subtract };
    struct Register {
        double value = 0;
        bool empty = true;
    };

    Register& st(unsigned i) { return registers_[(top_ + i) & 7]; }
    void push(double value);
    void pop();
    void raise(uint16_t flags) { status_ = static_cast<uint16_t>(status_ | flags); }
    void arithmetic(Arith op, uint32_t operand, uint16_t opcode);
    double load_single(uint32_t bits);

    uint16_t initial_control_word_;
    std::array<Register, 8> registers_{};
    unsigned top_ = 0;
    uint16_t control_ = X87_INITIAL_CONTROL_WORD;
    uint16_t status_ = 0;  // without the top-of-stack field
    uint16_t opcode_ = 0;  // last arithmetic instruction, 11 bits
};

}  // namespace sim
