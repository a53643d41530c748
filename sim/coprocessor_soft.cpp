#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "sim/soft_coprocessor.h"

namespace sim {

namespace {

constexpr uint16_t IE = 0x0001;  // invalid operation
constexpr uint16_t DE = 0x0002;  // denormal operand
constexpr uint16_t ZE = 0x0004;  // divide by zero
constexpr uint16_t OE = 0x0008;  // overflow
constexpr uint16_t UE = 0x0010;  // underflow
constexpr uint16_t PE = 0x0020;  // precision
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
const double INDEFINITE = std::bit_cast<double>(DOUBLE_SIGN | DOUBLE_EXPONENT | DOUBLE_QUIET);
constexpr uint32_t SINGLE_INDEFINITE = 0xFFC00000u;

uint64_t bits_of(double value) {
    return std::bit_cast<uint64_t>(value);
}
bool is_nan(double value) {
    return std::isnan(value);
}
bool is_signalling(double value) {
    return is_nan(value) && (bits_of(value) & DOUBLE_QUIET) == 0;
}
double quieted(double value) {
    return std::bit_cast<double>(bits_of(value) | DOUBLE_QUIET);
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

int host_rounding(uint16_t control) {
    switch ((control >> 10) & 3) {
        case 1:
            return FE_DOWNWARD;
        case 2:
            return FE_UPWARD;
        case 3:
            return FE_TOWARDZERO;
        default:
            return FE_TONEAREST;
    }
}

uint16_t exception_flags(int host) {
    uint16_t flags = 0;
    if (host & FE_INVALID) {
        flags |= IE;
    }
    if (host & FE_DIVBYZERO) {
        flags |= ZE;
    }
    if (host & FE_OVERFLOW) {
        flags |= OE;
    }
    if (host & FE_UNDERFLOW) {
        flags |= UE;
    }
    if (host & FE_INEXACT) {
        flags |= PE;
    }
    return flags;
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
            return std::bit_cast<double>(sign | DOUBLE_EXPONENT);
        }
        uint64_t fraction = (significand >> 11) & DOUBLE_FRACTION;
        if (fraction == 0) {
            fraction = DOUBLE_QUIET;  // payload below what a double keeps
        }
        return std::bit_cast<double>(sign | DOUBLE_EXPONENT | fraction);
    }
    if (significand == 0) {
        return std::bit_cast<double>(sign);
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

double SoftCoprocessor::multiply(double a, double b) {
    return a * b;
}
double SoftCoprocessor::divide(double a, double b) {
    return a / b;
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

double SoftCoprocessor::load_single(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF && fraction != 0) {
        if ((fraction & 0x400000) == 0) {
            raise(IE);  // a signalling NaN operand
        }
        const uint64_t sign = (bits & 0x80000000u) ? DOUBLE_SIGN : 0;
        return std::bit_cast<double>(sign | DOUBLE_EXPONENT | DOUBLE_QUIET |
                                     (uint64_t{fraction} << 29));
    }
    if (exponent == 0 && fraction != 0) {
        raise(DE);
    }
    return static_cast<double>(std::bit_cast<float>(bits));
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
        const int saved_rounding = std::fegetround();
        std::fesetround(host_rounding(control_));
        std::feclearexcept(FE_ALL_EXCEPT);
        volatile double wide = v;
        volatile float narrow = static_cast<float>(wide);
        raise(exception_flags(std::fetestexcept(FE_ALL_EXCEPT) & ~FE_INVALID));
        std::fesetround(saved_rounding);
        *value = std::bit_cast<uint32_t>(static_cast<float>(narrow));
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
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double va = a;
    volatile double vb = b;
    volatile double result = 0;
    switch (op) {
        case Arith::Multiply:
            result = multiply(va, vb);
            break;
        case Arith::Divide:
            result = divide(va, vb);
            break;
        case Arith::Subtract:
            result = va - vb;
            break;
    }
    const uint16_t flags = exception_flags(std::fetestexcept(FE_ALL_EXCEPT));
    raise(flags);
    // Masked invalid operations (0/0, infinity times zero, ...) give the indefinite.
    st(0).value = (flags & IE) ? INDEFINITE : static_cast<double>(result);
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
