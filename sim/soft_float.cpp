#include "sim/soft_float.h"

#include <bit>
#include <cstring>

namespace sim::soft_float {

namespace {

// The layout of a binary interchange format.
struct Format {
    unsigned fraction_bits;  // stored fraction, without the hidden integer bit
    unsigned exponent_bits;
    int bias;

    unsigned precision() const { return fraction_bits + 1; }
    int min_exponent() const { return 1 - bias; }  // of the normal numbers
    int max_exponent() const { return bias; }
    uint64_t exponent_field() const { return (uint64_t{1} << exponent_bits) - 1; }
    uint64_t fraction_mask() const { return (uint64_t{1} << fraction_bits) - 1; }
    uint64_t quiet_bit() const { return uint64_t{1} << (fraction_bits - 1); }
    uint64_t sign_bit() const { return uint64_t{1} << (fraction_bits + exponent_bits); }
    uint64_t infinity() const { return exponent_field() << fraction_bits; }
    uint64_t largest_finite() const { return infinity() - 1; }
    uint64_t indefinite() const { return sign_bit() | infinity() | quiet_bit(); }
};

constexpr Format BINARY64{52, 11, 1023};
constexpr Format BINARY32{23, 8, 127};

enum class Kind : uint8_t { Zero, Finite, Infinity, NaN };

// An operand taken apart. A finite nonzero value is significand × 2^(exponent
// - 63) with the significand's leading 1 in bit 63, subnormals included: every
// operation then works on one shape of number, and the result's rounding alone
// decides whether it is subnormal.
struct Operand {
    Kind kind;
    bool negative;
    bool subnormal;
    bool signalling;  // a NaN whose quiet bit is clear
    int exponent;
    uint64_t significand;
    uint64_t bits;  // as given, for NaN results
};

Operand decode(uint64_t bits, const Format& format) {
    Operand out{};
    out.bits = bits;
    out.negative = (bits & format.sign_bit()) != 0;
    const uint64_t field = (bits >> format.fraction_bits) & format.exponent_field();
    const uint64_t fraction = bits & format.fraction_mask();
    if (field == format.exponent_field()) {
        out.kind = fraction == 0 ? Kind::Infinity : Kind::NaN;
        out.signalling = fraction != 0 && (fraction & format.quiet_bit()) == 0;
    } else if (field == 0 && fraction == 0) {
        out.kind = Kind::Zero;
    } else if (field == 0) {
        out.kind = Kind::Finite;
        out.subnormal = true;
        const int shift = std::countl_zero(fraction);
        out.significand = fraction << shift;
        // fraction × 2^(min_exponent - fraction_bits), rewritten for bit 63
        out.exponent = format.min_exponent() - static_cast<int>(format.fraction_bits) + 63 - shift;
    } else {
        out.kind = Kind::Finite;
        out.significand = ((uint64_t{1} << format.fraction_bits) | fraction)
                          << (63 - format.fraction_bits);
        out.exponent = static_cast<int>(field) - format.bias;
    }
    return out;
}

// Shifts right, folding every bit shifted out into bit 0 ("sticky"): what is
// lost then still counts as "a little more than this" when rounding.
uint64_t shift_right_jam(uint64_t value, int count) {
    if (count <= 0) {
        return value;
    }
    if (count >= 64) {
        return value != 0 ? 1 : 0;
    }
    return (value >> count) | ((value << (64 - count)) != 0 ? 1 : 0);
}

bool rounds_away(bool negative, uint64_t kept, uint64_t rest, uint64_t half, Rounding rounding) {
    if (rest == 0) {
        return false;
    }
    switch (rounding) {
        case Rounding::NearestEven:
            return rest > half || (rest == half && (kept & 1) != 0);
        case Rounding::Down:
            return negative;
        case Rounding::Up:
            return !negative;
        case Rounding::TowardZero:
            return false;
    }
    return false;
}

struct Packed {
    uint64_t bits;
    uint16_t flags;
};

// Rounds significand × 2^(exponent - 63) (leading 1 in bit 63, anything
// below bit 0 already folded into it) to `format` and encodes it.
Packed round_and_pack(bool negative, int exponent, uint64_t significand, const Format& format,
                      Rounding rounding) {
    const unsigned dropped = 64 - format.precision();
    const uint64_t rest_mask = (uint64_t{1} << dropped) - 1;
    const uint64_t half = uint64_t{1} << (dropped - 1);
    const uint64_t sign = negative ? format.sign_bit() : 0;
    uint16_t flags = 0;

    bool tiny = false;
    if (exponent < format.min_exponent()) {
        // Tiny means below the smallest normal after rounding to full precision
        // with an unbounded exponent (x86's rule): a value just under the
        // smallest normal that rounds up to it is not tiny.
        const uint64_t kept = significand >> dropped;
        const bool carries = rounds_away(negative, kept, significand & rest_mask, half, rounding) &&
                             kept + 1 == (uint64_t{1} << format.precision());
        tiny = !(carries && exponent + 1 == format.min_exponent());
        // Then the real rounding, at the subnormals' fixed position.
        significand = shift_right_jam(significand, format.min_exponent() - exponent);
        exponent = format.min_exponent();
    }

    uint64_t kept = significand >> dropped;
    const uint64_t rest = significand & rest_mask;
    if (rest != 0) {
        flags |= FLAG_INEXACT;
        if (tiny) {
            flags |= FLAG_UNDERFLOW;  // masked: only a tiny result that is also inexact
        }
    }
    if (rounds_away(negative, kept, rest, half, rounding)) {
        ++kept;  // may carry into the next binade, or from the subnormals into the normals
    }
    if (kept >> format.precision()) {
        kept >>= 1;  // the carry left bits 0 to precision-1 zero: nothing is lost
        ++exponent;
    }
    if (exponent > format.max_exponent()) {
        // Masked overflow: infinity, or the largest finite value where the
        // rounding goes toward zero for this sign.
        const bool to_infinity = rounding == Rounding::NearestEven ||
                                 (rounding == Rounding::Up && !negative) ||
                                 (rounding == Rounding::Down && negative);
        return {sign | (to_infinity ? format.infinity() : format.largest_finite()),
                static_cast<uint16_t>(FLAG_OVERFLOW | FLAG_INEXACT)};
    }
    // The integer bit of `kept` adds one to the biased exponent put below it.
    // A subnormal (exponent at the minimum, no integer bit) is then stored
    // with a biased exponent of 0, and one rounded up into the integer bit
    // becomes the smallest normal.
    const uint64_t biased_below = static_cast<uint64_t>(exponent + format.bias - 1);
    return {sign | ((biased_below << format.fraction_bits) + kept), flags};
}

Double make(uint64_t bits, uint16_t flags) {
    return {double_from_bits(bits), flags};
}
Double make(const Packed& packed) {
    return make(packed.bits, packed.flags);
}

uint16_t denormal_flag(const Operand& x) {
    return x.subnormal ? FLAG_DENORMAL : 0;
}

// NaN operands: the first NaN made quiet; a signalling NaN anywhere is invalid.
Double nan_result(const Operand& a, const Operand& b) {
    const uint16_t flags = (a.signalling || b.signalling) ? FLAG_INVALID : 0;
    const Operand& nan = a.kind == Kind::NaN ? a : b;
    return make(nan.bits | BINARY64.quiet_bit(), flags);
}

Double invalid() {
    return make(BINARY64.indefinite(), FLAG_INVALID);
}

Double signed_zero(bool negative, uint16_t flags) {
    return make(negative ? BINARY64.sign_bit() : 0, flags);
}
Double signed_infinity(bool negative, uint16_t flags) {
    return make((negative ? BINARY64.sign_bit() : 0) | BINARY64.infinity(), flags);
}

// The full 128-bit product of two 64-bit numbers, from 32-bit halves.
void multiply_wide(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low) {
    const uint64_t a_lo = a & 0xFFFFFFFFu;
    const uint64_t a_hi = a >> 32;
    const uint64_t b_lo = b & 0xFFFFFFFFu;
    const uint64_t b_hi = b >> 32;
    const uint64_t lo_lo = a_lo * b_lo;
    const uint64_t hi_lo = a_hi * b_lo;
    const uint64_t lo_hi = a_lo * b_hi;
    const uint64_t hi_hi = a_hi * b_hi;
    const uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + (lo_hi & 0xFFFFFFFFu);
    low = (middle << 32) | (lo_lo & 0xFFFFFFFFu);
    high = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32);
}

}  // namespace

uint64_t bits_of(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
double double_from_bits(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
float float_from_bits(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Double multiply(double a_value, double b_value, Rounding rounding) {
    const Operand a = decode(bits_of(a_value), BINARY64);
    const Operand b = decode(bits_of(b_value), BINARY64);
    if (a.kind == Kind::NaN || b.kind == Kind::NaN) {
        return nan_result(a, b);
    }
    const bool negative = a.negative != b.negative;
    const uint16_t denormal = static_cast<uint16_t>(denormal_flag(a) | denormal_flag(b));
    if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
        if (a.kind == Kind::Zero || b.kind == Kind::Zero) {
            return invalid();  // infinity × 0
        }
        return signed_infinity(negative, denormal);
    }
    if (a.kind == Kind::Zero || b.kind == Kind::Zero) {
        return signed_zero(negative, denormal);
    }
    // Both significands are in [2^63, 2^64), so the product is in [2^126,
    // 2^128): its top 64 bits with the rest folded in, normalised to bit 63.
    uint64_t high = 0;
    uint64_t low = 0;
    multiply_wide(a.significand, b.significand, high, low);
    int exponent = a.exponent + b.exponent + 1;
    if ((high >> 63) == 0) {
        high = (high << 1) | (low >> 63);
        low <<= 1;
        --exponent;
    }
    const uint64_t significand = high | (low != 0 ? 1 : 0);
    Double out = make(round_and_pack(negative, exponent, significand, BINARY64, rounding));
    out.flags |= denormal;
    return out;
}

Double divide(double a_value, double b_value, Rounding rounding) {
    const Operand a = decode(bits_of(a_value), BINARY64);
    const Operand b = decode(bits_of(b_value), BINARY64);
    if (a.kind == Kind::NaN || b.kind == Kind::NaN) {
        return nan_result(a, b);
    }
    const bool negative = a.negative != b.negative;
    const uint16_t denormal = static_cast<uint16_t>(denormal_flag(a) | denormal_flag(b));
    if (a.kind == Kind::Infinity) {
        return b.kind == Kind::Infinity ? invalid() : signed_infinity(negative, denormal);
    }
    if (b.kind == Kind::Infinity) {
        return signed_zero(negative, denormal);
    }
    if (b.kind == Kind::Zero) {
        if (a.kind == Kind::Zero) {
            return invalid();  // 0 / 0
        }
        return signed_infinity(negative, FLAG_DIVIDE_BY_ZERO);
    }
    if (a.kind == Kind::Zero) {
        return signed_zero(negative, denormal);
    }
    // Long division of the 53-bit significands, one quotient bit a step: 64
    // bits of a quotient in (1/2, 2), enough for 53 bits, the rounding bit and
    // a remainder that says whether anything is left.
    const uint64_t dividend = a.significand >> 11;
    const uint64_t divisor = b.significand >> 11;
    uint64_t remainder = dividend;
    uint64_t quotient = 0;
    for (int bit = 0; bit < 64; ++bit) {
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
        remainder <<= 1;
    }
    int exponent = a.exponent - b.exponent;
    if ((quotient >> 63) == 0) {
        // Below 1: bit 0 becomes one of the unknown bits beyond, which the
        // sticky remainder stands for; the rounding point is far above it.
        quotient <<= 1;
        --exponent;
    }
    quotient |= remainder != 0 ? 1 : 0;
    Double out = make(round_and_pack(negative, exponent, quotient, BINARY64, rounding));
    out.flags |= denormal;
    return out;
}

Double subtract(double a_value, double b_value, Rounding rounding) {
    const Operand a = decode(bits_of(a_value), BINARY64);
    Operand b = decode(bits_of(b_value), BINARY64);
    if (a.kind == Kind::NaN || b.kind == Kind::NaN) {
        return nan_result(a, b);
    }
    const uint16_t denormal = static_cast<uint16_t>(denormal_flag(a) | denormal_flag(b));
    b.negative = !b.negative;  // a - b is a + (-b)
    if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
        if (a.kind == Kind::Infinity && b.kind == Kind::Infinity && a.negative != b.negative) {
            return invalid();  // infinity - infinity
        }
        return signed_infinity(a.kind == Kind::Infinity ? a.negative : b.negative, denormal);
    }
    if (a.kind == Kind::Zero && b.kind == Kind::Zero) {
        // Zeros of opposite signs sum to +0, or to -0 when rounding down.
        const bool negative = a.negative == b.negative ? a.negative : rounding == Rounding::Down;
        return signed_zero(negative, 0);
    }
    if (a.kind == Kind::Zero || b.kind == Kind::Zero) {
        const Operand& x = a.kind == Kind::Zero ? b : a;
        return make((x.bits & ~BINARY64.sign_bit()) | (x.negative ? BINARY64.sign_bit() : 0),
                    denormal);
    }
    // Larger magnitude first; the smaller one shifted to its exponent. One bit
    // of headroom (leading 1 in bit 62) takes a carry of the sum.
    const bool swap =
        a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
    const Operand& large = swap ? b : a;
    const Operand& small = swap ? a : b;
    const uint64_t x = large.significand >> 1;
    const uint64_t y = shift_right_jam(small.significand >> 1, large.exponent - small.exponent);
    const bool negative = large.negative;
    int exponent = large.exponent;
    uint64_t significand = 0;
    if (large.negative == small.negative) {
        significand = x + y;
        if ((significand >> 63) != 0) {
            ++exponent;
        } else {
            significand <<= 1;
        }
    } else {
        significand = x - y;
        if (significand == 0) {
            // An exact zero: +0, or -0 when rounding down.
            return signed_zero(rounding == Rounding::Down, denormal);
        }
        // Cancellation. Shifted more than one place only when the operands
        // were within a factor of two, and then nothing was shifted out of y.
        const int shift = std::countl_zero(significand);
        significand <<= shift;
        exponent += 1 - shift;
    }
    Double out = make(round_and_pack(negative, exponent, significand, BINARY64, rounding));
    out.flags |= denormal;
    return out;
}

Single to_single(double value, Rounding rounding) {
    const Operand x = decode(bits_of(value), BINARY64);
    const uint32_t sign = x.negative ? 0x80000000u : 0;
    switch (x.kind) {
        case Kind::NaN: {
            // The top 22 bits of the payload are kept, the quiet bit set.
            const uint64_t payload = (x.bits & BINARY64.fraction_mask()) >> 29;
            return {
                static_cast<uint32_t>(sign | BINARY32.infinity() | BINARY32.quiet_bit() | payload),
                static_cast<uint16_t>(x.signalling ? FLAG_INVALID : 0)};
        }
        case Kind::Infinity:
            return {static_cast<uint32_t>(sign | BINARY32.infinity()), 0};
        case Kind::Zero:
            return {sign, 0};
        case Kind::Finite:
            break;
    }
    const Packed packed = round_and_pack(x.negative, x.exponent, x.significand, BINARY32, rounding);
    return {static_cast<uint32_t>(packed.bits),
            static_cast<uint16_t>(packed.flags | denormal_flag(x))};
}

Double from_single(uint32_t bits) {
    const Operand x = decode(bits, BINARY32);
    const uint64_t sign = x.negative ? BINARY64.sign_bit() : 0;
    switch (x.kind) {
        case Kind::NaN: {
            const uint64_t payload = (x.bits & BINARY32.fraction_mask()) << 29;
            return make(sign | BINARY64.infinity() | BINARY64.quiet_bit() | payload,
                        x.signalling ? FLAG_INVALID : 0);
        }
        case Kind::Infinity:
            return make(sign | BINARY64.infinity(), 0);
        case Kind::Zero:
            return make(sign, 0);
        case Kind::Finite:
            break;
    }
    // Every single is a normal double: packing is exact and raises nothing.
    const Packed packed =
        round_and_pack(x.negative, x.exponent, x.significand, BINARY64, Rounding::NearestEven);
    return make(packed.bits, denormal_flag(x));
}

}  // namespace sim::soft_float
