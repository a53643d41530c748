#include <bit>
#include <cmath>
#include <cstring>

#include "sim/soft_coprocessor.h"

namespace sim {

namespace {

using soft_float::bits_of;
using soft_float::double_from_bits;
using soft_float::Rounding;

// The exception flags the arithmetic returns are in the status word's own
// bit positions; these two the model raises or removes itself.
constexpr uint16_t IE = soft_float::FLAG_INVALID;
constexpr uint16_t DE = soft_float::FLAG_DENORMAL;
constexpr uint16_t SF = 0x0040;  // stack fault
constexpr uint16_t ES = 0x0080;  // error summary
constexpr uint16_t C0 = pc::x87::STATUS_C0;
constexpr uint16_t C1 = 0x0200;
constexpr uint16_t C2 = pc::x87::STATUS_C2;
constexpr uint16_t C3 = pc::x87::STATUS_C3;
constexpr uint16_t BUSY = 0x8000;
constexpr uint16_t TOP_FIELD = 0x3800;
constexpr uint16_t EXCEPTION_FLAGS = 0x003F;

// Opcodes as the x87 keeps them (low three bits of the escape byte, then the
// ModR/M byte), for operands addressed by a 16-bit displacement.
constexpr uint16_t OPCODE_FILD16 = 0x706;
constexpr uint16_t OPCODE_FLD32 = 0x106;
constexpr uint16_t OPCODE_FSTP32 = 0x11E;
constexpr uint16_t OPCODE_FMUL32 = 0x00E;
constexpr uint16_t OPCODE_FDIV32 = 0x036;
constexpr uint16_t OPCODE_FSUB32 = 0x026;
constexpr uint16_t OPCODE_FCOMP32 = 0x01E;

constexpr uint64_t DOUBLE_FRACTION = (uint64_t{1} << 52) - 1;
constexpr uint64_t DOUBLE_QUIET = uint64_t{1} << 51;
constexpr uint64_t DOUBLE_EXPONENT = uint64_t{0x7FF} << 52;
constexpr uint64_t DOUBLE_SIGN = uint64_t{1} << 63;
constexpr uint64_t EXTENDED_INTEGER_BIT = uint64_t{1} << 63;

// The "real indefinite" that masked invalid operations produce.
const double INDEFINITE = double_from_bits(DOUBLE_SIGN | DOUBLE_EXPONENT | DOUBLE_QUIET);
constexpr uint32_t SINGLE_INDEFINITE = 0xFFC00000u;

bool is_nan(double value) {
    return std::isnan(value);
}
bool is_signalling(double value) {
    return is_nan(value) && (bits_of(value) & DOUBLE_QUIET) == 0;
}
double quieted(double value) {
    return double_from_bits(bits_of(value) | DOUBLE_QUIET);
}

// The NaN an operation on NaN operands delivers: the one with the larger
// significand when both are NaNs, made quiet.
double propagate_nan(double a, double b) {
    if (is_nan(a) && is_nan(b)) {
        return quieted((bits_of(a) & DOUBLE_FRACTION) >= (bits_of(b) & DOUBLE_FRACTION) ? a : b);
    }
    return quieted(is_nan(a) ? a : b);
}

void put16(uint8_t* area, size_t at, uint16_t value) {
    area[at] = static_cast<uint8_t>(value);
    area[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t get16(const uint8_t* area, size_t at) {
    return static_cast<uint16_t>(area[at] | (area[at + 1] << 8));
}

Rounding rounding_of(uint16_t control) {
    return static_cast<Rounding>((control >> 10) & 3);
}

}  // namespace

std::array<uint8_t, 10> extended_from_double(double value) {
    const uint64_t bits = bits_of(value);
    const bool negative = (bits & DOUBLE_SIGN) != 0;
    const unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & DOUBLE_FRACTION;
    uint16_t extended_exponent = 0;
    uint64_t significand = 0;
    if (exponent == 0 && fraction == 0) {
        // zero
    } else if (exponent == 0) {
        // A double subnormal is an ordinary normal number in the wider range.
        const int shift = std::countl_zero(fraction);
        significand = fraction << shift;
        extended_exponent = static_cast<uint16_t>(16383 + 63 - 1074 - shift);
    } else if (exponent == 0x7FF) {
        extended_exponent = 0x7FFF;
        significand = EXTENDED_INTEGER_BIT | (fraction << 11);
    } else {
        extended_exponent = static_cast<uint16_t>(exponent - 1023 + 16383);
        significand = EXTENDED_INTEGER_BIT | (fraction << 11);
    }
    std::array<uint8_t, 10> out{};
    for (unsigned i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(significand >> (8 * i));
    }
    const uint16_t sign_exponent =
        static_cast<uint16_t>((negative ? 0x8000 : 0) | extended_exponent);
    out[8] = static_cast<uint8_t>(sign_exponent);
    out[9] = static_cast<uint8_t>(sign_exponent >> 8);
    return out;
}

double double_from_extended(const uint8_t* bytes) {
    uint64_t significand = 0;
    for (unsigned i = 0; i < 8; ++i) {
        significand |= uint64_t{bytes[i]} << (8 * i);
    }
    const uint16_t sign_exponent = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    const bool negative = (sign_exponent & 0x8000) != 0;
    const int exponent = sign_exponent & 0x7FFF;
    const uint64_t sign = negative ? DOUBLE_SIGN : 0;
    if (exponent == 0x7FFF) {
        if ((significand << 1) == 0) {
            return double_from_bits(sign | DOUBLE_EXPONENT);
        }
        uint64_t fraction = (significand >> 11) & DOUBLE_FRACTION;
        if (fraction == 0) {
            fraction = DOUBLE_QUIET;  // payload below what a double keeps
        }
        return double_from_bits(sign | DOUBLE_EXPONENT | fraction);
    }
    if (significand == 0) {
        return double_from_bits(sign);
    }
    // Normalise (denormals and unnormals alike) and round to 53 bits.
    const int shift = std::countl_zero(significand);
    significand <<= shift;
    int unbiased = (exponent == 0 ? 1 : exponent) - shift - 16383;
    uint64_t mantissa = significand >> 11;
    const uint64_t rest = significand & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (mantissa & 1))) {
        if (++mantissa >> 53) {
            mantissa >>= 1;
            ++unbiased;
        }
    }
    const double magnitude = std::ldexp(static_cast<double>(mantissa), unbiased - 52);
    return negative ? -magnitude : magnitude;
}

SoftCoprocessor::SoftCoprocessor(uint16_t initial_control_word)
    : initial_control_word_(initial_control_word) {
    fninit();  // the state after reset is the initialised one
}

// Arithmetic rounds to nearest in double precision whatever the rounding
// control says; the rounding control is applied once, when the result is
// stored as a single.
soft_float::Double SoftCoprocessor::multiply(double a, double b) {
    return soft_float::multiply(a, b, Rounding::NearestEven);
}
soft_float::Double SoftCoprocessor::divide(double a, double b) {
    return soft_float::divide(a, b, Rounding::NearestEven);
}

uint16_t SoftCoprocessor::status_word() const {
    uint16_t word = static_cast<uint16_t>(status_ & ~(TOP_FIELD | ES | BUSY));
    if ((status_ & ~control_ & EXCEPTION_FLAGS) != 0) {
        word |= ES | BUSY;  // an unmasked exception is pending
    }
    return static_cast<uint16_t>(word | (top_ << 11));
}

unsigned SoftCoprocessor::depth() const {
    unsigned used = 0;
    for (const Register& r : registers_) {
        used += r.empty ? 0 : 1;
    }
    return used;
}

void SoftCoprocessor::fninit() {
    control_ = initial_control_word_;
    status_ = 0;
    top_ = 0;
    opcode_ = 0;
    for (Register& r : registers_) {
        r.empty = true;  // the contents stay; only the tags say empty
    }
}

void SoftCoprocessor::fnstcw(uint16_t* control) {
    *control = control_;
}
void SoftCoprocessor::fnstsw(uint16_t* status) {
    *status = status_word();
}
void SoftCoprocessor::fwait() {}

void SoftCoprocessor::push(double value) {
    status_ = static_cast<uint16_t>(status_ & ~C1);
    top_ = (top_ - 1) & 7;
    Register& r = registers_[top_];
    if (!r.empty) {
        raise(IE | SF | C1);  // stack overflow: masked, the indefinite is pushed
        value = INDEFINITE;
    }
    r.value = value;
    r.empty = false;
}

void SoftCoprocessor::pop() {
    st(0).empty = true;
    top_ = (top_ + 1) & 7;
}

// A single becomes a double exactly; a signalling NaN is invalid (and is
// loaded quiet), a denormal is flagged as a denormal operand.
double SoftCoprocessor::load_single(uint32_t bits) {
    const soft_float::Double loaded = soft_float::from_single(bits);
    raise(loaded.flags);
    return loaded.value;
}

void SoftCoprocessor::fild16(const int16_t* value) {
    opcode_ = OPCODE_FILD16;
    push(static_cast<double>(*value));
}

void SoftCoprocessor::fld32(const uint32_t* value) {
    opcode_ = OPCODE_FLD32;
    const double loaded = load_single(*value);
    push(loaded);
}

void SoftCoprocessor::fstp32(uint32_t* value) {
    opcode_ = OPCODE_FSTP32;
    status_ = static_cast<uint16_t>(status_ & ~C1);
    if (st(0).empty) {
        raise(IE | SF);  // stack underflow: masked, the indefinite is stored
        *value = SINGLE_INDEFINITE;
        pop();
        return;
    }
    const double v = st(0).value;
    if (is_nan(v)) {
        if (is_signalling(v)) {
            raise(IE);
        }
        const uint64_t bits = bits_of(v);
        *value = static_cast<uint32_t>(((bits & DOUBLE_SIGN) ? 0x80000000u : 0u) | 0x7FC00000u |
                                       ((bits & DOUBLE_FRACTION) >> 29));
    } else {
        // A double's subnormal is a normal number in the x87's wider
        // registers, so storing it is no denormal operand.
        const soft_float::Single narrow = soft_float::to_single(v, rounding_of(control_));
        raise(narrow.flags & ~DE);
        *value = narrow.bits;
    }
    pop();
}

void SoftCoprocessor::arithmetic(Arith op, uint32_t operand, uint16_t opcode) {
    opcode_ = opcode;
    status_ = static_cast<uint16_t>(status_ & ~C1);
    if (st(0).empty) {
        raise(IE | SF);
        st(0).value = INDEFINITE;
        st(0).empty = false;
        return;
    }
    const double b = load_single(operand);
    const double a = st(0).value;
    if (is_nan(a) || is_nan(b)) {
        if (is_signalling(a)) {
            raise(IE);
        }
        st(0).value = propagate_nan(a, b);
        return;
    }
    soft_float::Double result{};
    switch (op) {
        case Arith::Multiply:
            result = multiply(a, b);
            break;
        case Arith::Divide:
            result = divide(a, b);
            break;
        case Arith::Subtract:
            result = soft_float::subtract(a, b, Rounding::NearestEven);
            break;
    }
    // A double's subnormal is a normal number in the x87's registers: no
    // denormal operand. (A denormal single was flagged when it was loaded.)
    const uint16_t flags = result.flags & ~DE;
    raise(flags);
    // Masked invalid operations (0/0, infinity times zero, ...) give the indefinite.
    st(0).value = (flags & IE) ? INDEFINITE : result.value;
}

void SoftCoprocessor::fmul32(const uint32_t* value) {
    arithmetic(Arith::Multiply, *value, OPCODE_FMUL32);
}
void SoftCoprocessor::fdiv32(const uint32_t* value) {
    arithmetic(Arith::Divide, *value, OPCODE_FDIV32);
}
void SoftCoprocessor::fsub32(const uint32_t* value) {
    arithmetic(Arith::Subtract, *value, OPCODE_FSUB32);
}

void SoftCoprocessor::fcomp32(const uint32_t* value) {
    opcode_ = OPCODE_FCOMP32;
    status_ = static_cast<uint16_t>(status_ & ~(C0 | C1 | C2 | C3));
    if (st(0).empty) {
        raise(IE | SF | C0 | C2 | C3);
        pop();
        return;
    }
    const double b = load_single(*value);
    const double a = st(0).value;
    if (is_nan(a) || is_nan(b)) {
        raise(IE | C0 | C2 | C3);  // unordered; a compare faults on any NaN
    } else if (a < b) {
        raise(C0);
    } else if (a == b) {
        raise(C3);
    }
    pop();
}

std::vector<uint8_t> SoftCoprocessor::state_image() {
    std::vector<uint8_t> image(X87_SAVE_IMAGE_SIZE, 0);
    uint16_t tags = 0;
    for (unsigned physical = 0; physical < 8; ++physical) {
        const Register& r = registers_[physical];
        unsigned tag = 0;  // valid
        if (r.empty) {
            tag = 3;
        } else if (r.value == 0) {
            tag = 1;
        } else if (!std::isfinite(r.value)) {
            tag = 2;
        }
        tags = static_cast<uint16_t>(tags | (tag << (2 * physical)));
    }
    put16(image.data(), 0, control_);
    put16(image.data(), 2, status_word());
    put16(image.data(), 4, tags);
    // The instruction and operand addresses: this model has no real-mode
    // addresses for the program's code and variables, and leaves them zero.
    put16(image.data(), 6, 0);
    put16(image.data(), 8, static_cast<uint16_t>(opcode_ & 0x7FF));
    put16(image.data(), 10, 0);
    put16(image.data(), 12, 0);
    for (unsigned i = 0; i < 8; ++i) {
        const std::array<uint8_t, 10> bytes = extended_from_double(st(i).value);
        std::memcpy(image.data() + 14 + 10 * i, bytes.data(), bytes.size());
    }
    return image;
}

void SoftCoprocessor::fnsave(uint8_t* area) {
    const std::vector<uint8_t> image = state_image();
    std::memcpy(area, image.data(), image.size());
    fninit();
}

void SoftCoprocessor::frstor(const uint8_t* area) {
    control_ = get16(area, 0);
    const uint16_t status = get16(area, 2);
    top_ = (status >> 11) & 7;
    status_ = static_cast<uint16_t>(status & ~(TOP_FIELD | ES | BUSY));
    const uint16_t tags = get16(area, 4);
    opcode_ = static_cast<uint16_t>(get16(area, 8) & 0x7FF);
    for (unsigned i = 0; i < 8; ++i) {
        Register& r = st(i);
        r.value = double_from_extended(area + 14 + 10 * i);
        r.empty = ((tags >> (2 * ((top_ + i) & 7))) & 3) == 3;
    }
}

}  // namespace sim
