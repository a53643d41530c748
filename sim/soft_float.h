// IEEE 754 double arithmetic and the double-to-single conversion done with
// integers, so that the soft coprocessor gives the same results and exception
// flags on every host, whatever its floating-point unit offers: WebAssembly,
// for one, has no exception flags and no rounding modes.
//
// Each operation takes a rounding mode and returns its result with the flags
// it raised, all exceptions masked, as an x86 host's SSE unit computes them:
// tininess is judged after rounding, a masked underflow is flagged only when
// the result is also inexact, an overflow is flagged with inexact, and an
// invalid operation gives the negative quiet NaN (the "indefinite"). A NaN
// operand gives the first NaN operand, made quiet; the coprocessor model
// applies the x87's own rule for NaNs before it calls these.
#pragma once

#include <cstdint>

namespace sim::soft_float {

// The encoding of the x87 control word's rounding-control field (and of SSE's).
enum class Rounding : uint8_t { NearestEven = 0, Down = 1, Up = 2, TowardZero = 3 };

// Exception flags, in the bit positions of the x87 status word.
constexpr uint16_t FLAG_INVALID = 0x0001;
constexpr uint16_t FLAG_DENORMAL = 0x0002;  // an operand was subnormal
constexpr uint16_t FLAG_DIVIDE_BY_ZERO = 0x0004;
constexpr uint16_t FLAG_OVERFLOW = 0x0008;
constexpr uint16_t FLAG_UNDERFLOW = 0x0010;
constexpr uint16_t FLAG_INEXACT = 0x0020;

struct Double {
    double value;
    uint16_t flags;
};
struct Single {
    uint32_t bits;
    uint16_t flags;
};

Double multiply(double a, double b, Rounding rounding);
Double divide(double a, double b, Rounding rounding);
Double subtract(double a, double b, Rounding rounding);  // a - b
Single to_single(double value, Rounding rounding);
Double from_single(uint32_t bits);  // exact: only invalid (signalling NaN) and denormal

// The bits of a value and back, by copying (what std::bit_cast does, for
// compilers whose library lacks it).
uint64_t bits_of(double value);
uint32_t bits_of(float value);
double double_from_bits(uint64_t bits);
float float_from_bits(uint32_t bits);

}  // namespace sim::soft_float
