// The integer IEEE arithmetic of the soft coprocessor against the x86 host's
// own SSE unit: every operation, every rounding mode, on edge operands and on
// random operands at every magnitude, comparing the result's bits and each
// exception flag. COPTEST_SOFT_FLOAT_OPERANDS sets how many random operands
// (pairs, for the two-operand operations) each operation and rounding mode
// gets; the benchmark run uses millions.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sim/soft_coprocessor.h"
#include "sim/soft_float.h"

namespace {

namespace sf = sim::soft_float;
using sf::Rounding;

constexpr Rounding ROUNDINGS[] = {Rounding::NearestEven, Rounding::Down, Rounding::Up,
                                  Rounding::TowardZero};
const char* rounding_name(Rounding r) {
    switch (r) {
        case Rounding::NearestEven:
            return "nearest";
        case Rounding::Down:
            return "down";
        case Rounding::Up:
            return "up";
        case Rounding::TowardZero:
            return "toward zero";
    }
    return "?";
}

// Known answers, on every host: the points where the rules of rounding and of
// the flags are easiest to get wrong.
TEST(SoftFloat, RoundsAndFlagsTheDecisiveCases) {
    constexpr uint16_t PE = sf::FLAG_INEXACT;
    constexpr uint16_t UE = sf::FLAG_UNDERFLOW;
    constexpr uint16_t OE = sf::FLAG_OVERFLOW;
    struct Case {
        const char* what;
        uint64_t value;        // a double, stored as a single
        uint32_t expected[4];  // nearest, down, up, toward zero
        uint16_t flags[4];
    };
    const Case cases[] = {
        {"1 + 2^-24, a tie, to even",
         0x3FF0000010000000,
         {0x3F800000, 0x3F800000, 0x3F800001, 0x3F800000},
         {PE, PE, PE, PE}},
        {"1 + 3 * 2^-24, a tie, to even",
         0x3FF0000030000000,
         {0x3F800002, 0x3F800001, 0x3F800002, 0x3F800001},
         {PE, PE, PE, PE}},
        {"-(1 + 2^-23) exact",
         0xBFF0000020000000,
         {0xBF800001, 0xBF800001, 0xBF800001, 0xBF800001},
         {0, 0, 0, 0}},
        // Overflow is judged after rounding: rounded toward zero, no overflow.
        {"largest single + half a unit",
         0x47EFFFFFF0000000,
         {0x7F800000, 0x7F7FFFFF, 0x7F800000, 0x7F7FFFFF},
         {OE | PE, PE, OE | PE, PE}},
        {"negative, beyond the largest single",
         0xC7EFFFFFF0000001,
         {0xFF800000, 0xFF800000, 0xFF7FFFFF, 0xFF7FFFFF},
         {OE | PE, OE | PE, PE, PE}},
        // Just below the smallest normal single: tiny before rounding, but not
        // after when it rounds up to the normal.
        {"smallest normal - a quarter unit",
         0x380FFFFFF8000000,
         {0x00800000, 0x007FFFFF, 0x00800000, 0x007FFFFF},
         {PE, UE | PE, PE, UE | PE}},
        {"half the smallest subnormal, a tie",
         0x3690000000000000,
         {0x00000000, 0x00000000, 0x00000001, 0x00000000},
         {UE | PE, UE | PE, UE | PE, UE | PE}},
        {"a subnormal, exact: no underflow",
         0x36B8000000000000,
         {0x00000003, 0x00000003, 0x00000003, 0x00000003},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (unsigned r = 0; r < 4; ++r) {
            const sf::Single got = sf::to_single(sf::double_from_bits(c.value), ROUNDINGS[r]);
            EXPECT_EQ(got.bits, c.expected[r]) << c.what << ", " << rounding_name(ROUNDINGS[r]);
            EXPECT_EQ(got.flags, c.flags[r]) << c.what << ", " << rounding_name(ROUNDINGS[r]);
        }
    }
    // Opposite zeros and an exact cancellation give -0 only when rounding down.
    for (Rounding r : ROUNDINGS) {
        const uint64_t minus_zero = uint64_t{1} << 63;
        const uint64_t expected = r == Rounding::Down ? minus_zero : 0;
        EXPECT_EQ(sf::bits_of(sf::subtract(0.0, 0.0, r).value), expected) << rounding_name(r);
        EXPECT_EQ(sf::bits_of(sf::subtract(1.5, 1.5, r).value), expected) << rounding_name(r);
    }
    // Infinity × 0, 0 / 0 and ∞ - ∞ are invalid and give the indefinite; x / 0
    // divides by zero.
    const double inf = sf::double_from_bits(0x7FF0000000000000);
    for (const sf::Double& d : {sf::multiply(inf, 0.0, Rounding::NearestEven),
                                sf::divide(0.0, -0.0, Rounding::NearestEven),
                                sf::subtract(inf, inf, Rounding::NearestEven)}) {
        EXPECT_EQ(sf::bits_of(d.value), 0xFFF8000000000000u);
        EXPECT_EQ(d.flags, sf::FLAG_INVALID);
    }
    const sf::Double by_zero = sf::divide(-3.0, 0.0, Rounding::NearestEven);
    EXPECT_EQ(sf::bits_of(by_zero.value), 0xFFF0000000000000u);
    EXPECT_EQ(by_zero.flags, sf::FLAG_DIVIDE_BY_ZERO);
}

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))

// The host's SSE unit, all exceptions masked, flush-to-zero and
// denormals-are-zero off, in the given rounding mode. Its flags are in MXCSR's
// bits 0 to 5, in the same order as ours. The instruction is written out so
// that the operand order (which decides the NaN a result carries) is fixed.
uint32_t mxcsr_for(Rounding r) {
    return 0x1F80u | (static_cast<uint32_t>(r) << 13);
}

#define WITH_MXCSR(instruction)                              \
    "stmxcsr %[saved]\n\tldmxcsr %[control]\n\t" instruction \
    "\n\tstmxcsr %[after]\n\t"                               \
    "ldmxcsr %[saved]"

struct HostResult {
    uint64_t bits;
    uint16_t flags;
};

enum class Op { Multiply, Divide, Subtract, ToSingle, FromSingle };
const char* op_name(Op op) {
    switch (op) {
        case Op::Multiply:
            return "multiply";
        case Op::Divide:
            return "divide";
        case Op::Subtract:
            return "subtract";
        case Op::ToSingle:
            return "to single";
        case Op::FromSingle:
            return "from single";
    }
    return "?";
}

HostResult host(Op op, uint64_t a_bits, uint64_t b_bits, Rounding r) {
    uint32_t control = mxcsr_for(r);
    uint32_t saved = 0;
    uint32_t after = 0;
    double x = sf::double_from_bits(a_bits);
    const double y = sf::double_from_bits(b_bits);
    switch (op) {
        case Op::Multiply:
            asm volatile(WITH_MXCSR("mulsd %[y], %[x]")
                         : [x] "+x"(x), [saved] "+m"(saved), [after] "=m"(after)
                         : [y] "x"(y), [control] "m"(control));
            return {sf::bits_of(x), static_cast<uint16_t>(after & 0x3F)};
        case Op::Divide:
            asm volatile(WITH_MXCSR("divsd %[y], %[x]")
                         : [x] "+x"(x), [saved] "+m"(saved), [after] "=m"(after)
                         : [y] "x"(y), [control] "m"(control));
            return {sf::bits_of(x), static_cast<uint16_t>(after & 0x3F)};
        case Op::Subtract:
            asm volatile(WITH_MXCSR("subsd %[y], %[x]")
                         : [x] "+x"(x), [saved] "+m"(saved), [after] "=m"(after)
                         : [y] "x"(y), [control] "m"(control));
            return {sf::bits_of(x), static_cast<uint16_t>(after & 0x3F)};
        case Op::ToSingle: {
            float narrow = 0;
            asm volatile(WITH_MXCSR("cvtsd2ss %[x], %[narrow]")
                         : [narrow] "=x"(narrow), [saved] "+m"(saved), [after] "=m"(after)
                         : [x] "x"(x), [control] "m"(control));
            return {sf::bits_of(narrow), static_cast<uint16_t>(after & 0x3F)};
        }
        case Op::FromSingle: {
            const float single = sf::float_from_bits(static_cast<uint32_t>(a_bits));
            double wide = 0;
            asm volatile(WITH_MXCSR("cvtss2sd %[single], %[wide]")
                         : [wide] "=x"(wide), [saved] "+m"(saved), [after] "=m"(after)
                         : [single] "x"(single), [control] "m"(control));
            return {sf::bits_of(wide), static_cast<uint16_t>(after & 0x3F)};
        }
    }
    return {};
}

HostResult soft(Op op, uint64_t a_bits, uint64_t b_bits, Rounding r) {
    const double a = sf::double_from_bits(a_bits);
    const double b = sf::double_from_bits(b_bits);
    sf::Double d{};
    switch (op) {
        case Op::Multiply:
            d = sf::multiply(a, b, r);
            break;
        case Op::Divide:
            d = sf::divide(a, b, r);
            break;
        case Op::Subtract:
            d = sf::subtract(a, b, r);
            break;
        case Op::ToSingle: {
            const sf::Single s = sf::to_single(a, r);
            return {s.bits, s.flags};
        }
        case Op::FromSingle:
            d = sf::from_single(static_cast<uint32_t>(a_bits));
            break;
    }
    return {sf::bits_of(d.value), d.flags};
}

std::string flag_names(uint16_t flags) {
    static const char* const NAMES[] = {"invalid",  "denormal",  "divide-by-zero",
                                        "overflow", "underflow", "inexact"};
    std::string out;
    for (unsigned i = 0; i < 6; ++i) {
        if (flags & (1u << i)) {
            out += out.empty() ? "" : " ";
            out += NAMES[i];
        }
    }
    return out.empty() ? "none" : out;
}

// Compares one operation on many operands, reporting the first few
// differences in full and counting what was checked and which flags came up,
// so that a generator that stops reaching a case shows.
class Differential {
  public:
    void check(Op op, uint64_t a, uint64_t b, Rounding r) {
        const HostResult want = host(op, a, b, r);
        const HostResult got = soft(op, a, b, r);
        ++checked_;
        for (unsigned i = 0; i < 6; ++i) {
            seen_[static_cast<unsigned>(op)][i] += (want.flags >> i) & 1;
        }
        if (got.bits == want.bits && got.flags == want.flags) {
            return;
        }
        if (++differences_ <= 10) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "%s, %s: a=%016" PRIX64 " b=%016" PRIX64 ": soft %016" PRIX64
                          " (%s), host %016" PRIX64 " (%s)",
                          op_name(op), rounding_name(r), a, b, got.bits,
                          flag_names(got.flags).c_str(), want.bits, flag_names(want.flags).c_str());
            ADD_FAILURE() << line;
        }
    }
    // Every rounding mode.
    void check_all(Op op, uint64_t a, uint64_t b = 0) {
        for (Rounding r : ROUNDINGS) {
            check(op, a, b, r);
        }
    }
    uint64_t checked() const { return checked_; }
    uint64_t differences() const { return differences_; }
    // How many host results raised `flag` (0..5) in `op`.
    uint64_t seen(Op op, unsigned flag) const { return seen_[static_cast<unsigned>(op)][flag]; }

  private:
    uint64_t checked_ = 0;
    uint64_t differences_ = 0;
    std::array<std::array<uint64_t, 6>, 5> seen_{};
};

uint64_t operand_count() {
    const char* text = std::getenv("COPTEST_SOFT_FLOAT_OPERANDS");
    if (text == nullptr || *text == '\0') {
        return 200000;
    }
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end != '\0' || n == 0) {
        ADD_FAILURE() << "COPTEST_SOFT_FLOAT_OPERANDS must be a positive count, not \"" << text
                      << "\"";
        return 0;
    }
    return n;
}

constexpr uint64_t SIGN = uint64_t{1} << 63;

// Doubles where the rules change, each taken with both signs: zeros,
// subnormals, normals, infinity and NaNs, the single's thresholds (largest,
// smallest normal, smallest subnormal) with the halfway points beside them,
// and the ties of a store to single.
std::vector<uint64_t> edge_doubles() {
    const uint64_t magnitudes[] = {
        0x0000000000000000, 0x0000000000000001, 0x0000000000000002, 0x0008000000000000,
        0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x0010000000000001, 0x001FFFFFFFFFFFFF,
        0x0020000000000000, 0x3CA0000000000000, 0x3FE0000000000000, 0x3FEFFFFFFFFFFFFF,
        0x3FF0000000000000, 0x3FF0000000000001, 0x3FF8000000000000, 0x3FF8000000000001,
        0x4008000000000000, 0x7FDFFFFFFFFFFFFF, 0x7FE0000000000000, 0x7FEFFFFFFFFFFFFF,
        0x7FF0000000000000, 0x7FF8000000000000, 0x7FF8000000000ABC, 0x7FF0000000000001,
        0x7FF4000000000000, 0x47EFFFFFE0000000, 0x47EFFFFFEFFFFFFF, 0x47EFFFFFF0000000,
        0x47F0000000000000, 0x3810000000000000, 0x380FFFFFE0000000, 0x380FFFFFF0000000,
        0x380FFFFFF0000001, 0x36A0000000000000, 0x3690000000000000, 0x3690000000000001,
        0x368FFFFFFFFFFFFF, 0x3FF0000010000000, 0x3FF0000030000000, 0x3FF000000FFFFFFF,
    };
    std::vector<uint64_t> out;
    for (uint64_t m : magnitudes) {
        out.push_back(m);
        out.push_back(m | SIGN);
    }
    return out;
}

std::vector<uint32_t> edge_singles() {
    const uint32_t magnitudes[] = {0x00000000, 0x00000001, 0x00400000, 0x007FFFFF, 0x00800000,
                                   0x3F800000, 0x7F7FFFFF, 0x7F800000, 0x7FC00000, 0x7FC00001,
                                   0x7F800001, 0x7FBFFFFF, 0x7FFFFFFF};
    std::vector<uint32_t> out;
    for (uint32_t m : magnitudes) {
        out.push_back(m);
        out.push_back(m | 0x80000000u);
    }
    return out;
}

// Random doubles at every magnitude: a random sign, an exponent field spread
// over the whole range (zero and all-ones included, so subnormals, infinities
// and NaNs come up), and a fraction that is random, or has a run of trailing
// zeros or ones, so that exact results and ties are common rather than rare.
class Operands {
  public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint64_t fraction() {
        const uint64_t bits = rng_() & ((uint64_t{1} << 52) - 1);
        const unsigned run = static_cast<unsigned>(rng_() % 53);
        const uint64_t low = (uint64_t{1} << run) - 1;
        switch (rng_() % 4) {
            case 0:
                return bits & ~low;  // trailing zeros
            case 1:
                return bits | low;  // trailing ones
            case 2:
                return bits & rng_() & rng_();  // few bits set
            default:
                return bits;
        }
    }
    uint64_t exponent_field() {
        switch (rng_() % 16) {
            case 0:
                return 0;
            case 1:
                return 0x7FF;
            default:
                return rng_() % 0x7FF;
        }
    }
    uint64_t with(uint64_t exponent_field, uint64_t fraction) {
        return ((rng_() & 1) ? SIGN : 0) | (exponent_field << 52) | fraction;
    }
    uint64_t any() { return with(exponent_field(), fraction()); }
    // An exponent field near `centre`, kept in the finite range.
    uint64_t near(long centre, long spread) {
        const long offset =
            static_cast<long>(rng_() % static_cast<uint64_t>(2 * spread + 1)) - spread;
        const long field = centre + offset;
        return static_cast<uint64_t>(field < 0 ? 0 : field > 0x7FE ? 0x7FE : field);
    }
    // A second operand for `a` that puts the result of `op` near the
    // underflow or overflow threshold half of the time; otherwise any.
    uint64_t partner(Op op, uint64_t a) {
        const long ea = static_cast<long>((a >> 52) & 0x7FF);
        const long targets[] = {1, 0x7FE, 0x3FF, -60};  // result's exponent field
        const long target = targets[rng_() % 4];
        switch (rng_() % 4) {
            case 0:
            case 1:
                break;
            case 2:
                if (op == Op::Multiply) {
                    return with(near(target - ea + 0x3FF, 3), fraction());
                }
                if (op == Op::Divide) {
                    return with(near(ea - target + 0x3FF, 3), fraction());
                }
                return with(near(ea, 60), fraction());
            default:
                if (op == Op::Subtract) {
                    // Close to a: cancellation, with a few low bits changed.
                    const uint64_t flipped = a ^ (rng_() & rng_() & ((uint64_t{1} << 20) - 1));
                    return (rng_() & 1) ? flipped : flipped ^ SIGN;
                }
                return with(near(op == Op::Multiply ? 0x3FF : ea, 2), fraction());
        }
        return any();
    }
    // A double near the single's range: halfway points of the store's
    // rounding are made common by the trailing runs of the fraction.
    uint64_t for_single() {
        if (rng_() & 1) {
            return any();
        }
        const uint64_t field = near(0x3FF, 160);
        uint64_t f = fraction();
        if (rng_() % 4 == 0) {
            f = (f & ~((uint64_t{1} << 29) - 1)) | (uint64_t{1} << 28);  // a tie at 24 bits
        }
        return with(field, f);
    }
    uint32_t single() {
        const uint64_t d = any();
        return static_cast<uint32_t>(((d >> 32) & 0x80000000u) | (rng_() & 0x7FFFFFFFu));
    }

  private:
    std::mt19937_64 rng_;
};

TEST(SoftFloatDifferential, EdgeOperandsMatchTheHostInEveryRoundingMode) {
    Differential diff;
    const std::vector<uint64_t> edges = edge_doubles();
    for (uint64_t a : edges) {
        for (uint64_t b : edges) {
            diff.check_all(Op::Multiply, a, b);
            diff.check_all(Op::Divide, a, b);
            diff.check_all(Op::Subtract, a, b);
        }
        // Each edge and its neighbours, stored as a single.
        for (uint64_t x : {a - 1, a, a + 1}) {
            diff.check_all(Op::ToSingle, x);
        }
    }
    for (uint32_t s : edge_singles()) {
        diff.check(Op::FromSingle, s, 0, Rounding::NearestEven);
    }
    EXPECT_EQ(diff.differences(), 0u) << "of " << diff.checked() << " operations";
    std::printf("soft float: %" PRIu64 " operations on edge operands compared with the host\n",
                diff.checked());
}

TEST(SoftFloatDifferential, RandomOperandsMatchTheHostInEveryRoundingMode) {
    const uint64_t count = operand_count();
    Differential diff;
    Operands operands(0x5EEDF00Du);
    for (uint64_t i = 0; i < count; ++i) {
        for (Op op : {Op::Multiply, Op::Divide, Op::Subtract}) {
            const uint64_t a = operands.any();
            diff.check_all(op, a, operands.partner(op, a));
        }
        diff.check_all(Op::ToSingle, operands.for_single());
        diff.check(Op::FromSingle, operands.single(), 0, Rounding::NearestEven);
    }
    EXPECT_EQ(diff.differences(), 0u) << "of " << diff.checked() << " operations";
    std::printf("soft float: %" PRIu64 " random operations compared with the host\n",
                diff.checked());
    // The generator reaches every flag each operation can raise (a difference
    // that is tiny is always exact, so subtraction never underflows).
    const std::pair<Op, uint16_t> reachable[] = {
        {Op::Multiply, 0x3B}, {Op::Divide, 0x3F},     {Op::Subtract, 0x2B},
        {Op::ToSingle, 0x3B}, {Op::FromSingle, 0x03},
    };
    for (const auto& [op, flags] : reachable) {
        for (unsigned flag = 0; flag < 6; ++flag) {
            if (flags & (1u << flag)) {
                EXPECT_GT(diff.seen(op, flag), 0u) << op_name(op) << ": " << flag_names(1u << flag);
            }
        }
    }
}

// The coprocessor against the way it computed before its arithmetic was its
// own: the host's arithmetic in the host's rounding (to nearest) with the
// host's flags, the store to single in the control word's rounding mode.
// Chains of loads, arithmetic and a store, on random singles without NaNs,
// in every rounding mode, comparing the stored single and the status flags.
struct HostChain {
    uint32_t stored;
    uint16_t flags;
};

uint16_t host_flags() {
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    return static_cast<uint16_t>(((raised & FE_INVALID) ? sf::FLAG_INVALID : 0) |
                                 ((raised & FE_DIVBYZERO) ? sf::FLAG_DIVIDE_BY_ZERO : 0) |
                                 ((raised & FE_OVERFLOW) ? sf::FLAG_OVERFLOW : 0) |
                                 ((raised & FE_UNDERFLOW) ? sf::FLAG_UNDERFLOW : 0) |
                                 ((raised & FE_INEXACT) ? sf::FLAG_INEXACT : 0));
}

HostChain host_chain(const uint32_t (&x)[4], Rounding r) {
    uint16_t flags = 0;
    auto load = [&](uint32_t bits) {
        flags |= ((bits & 0x7F800000u) == 0 && (bits & 0x7FFFFFu) != 0) ? sf::FLAG_DENORMAL : 0;
        return static_cast<double>(sf::float_from_bits(bits));
    };
    volatile double v = load(x[0]);
    for (unsigned i = 1; i < 4; ++i) {
        volatile double operand = load(x[i]);
        std::feclearexcept(FE_ALL_EXCEPT);
        volatile double result = i == 1 ? v * operand : i == 2 ? v / operand : v - operand;
        const uint16_t raised = host_flags();
        flags |= raised;
        v = (raised & sf::FLAG_INVALID) ? sf::double_from_bits(0xFFF8000000000000) : result;
    }
    if (v != v) {
        return {0xFFC00000u, flags};  // the indefinite, quiet: stored as is
    }
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    std::fesetround(modes[static_cast<unsigned>(r)]);
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double wide = v;
    volatile float narrow = static_cast<float>(wide);
    flags |= host_flags();
    std::fesetround(FE_TONEAREST);
    return {sf::bits_of(static_cast<float>(narrow)), flags};
}

TEST(SoftFloatDifferential, TheCoprocessorComputesWhatItDidWithTheHostsArithmetic) {
    const uint64_t count = operand_count() / 8 + 1;
    Operands operands(0xC0DEu);
    uint64_t differences = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t x[4];
        for (uint32_t& s : x) {
            do {
                s = operands.single();
            } while ((s & 0x7F800000u) == 0x7F800000u && (s & 0x7FFFFFu) != 0);  // no NaNs
        }
        for (Rounding r : ROUNDINGS) {
            sim::SoftCoprocessor fpu;
            std::vector<uint8_t> image = fpu.state_image();
            const uint16_t control =
                static_cast<uint16_t>(0x037F | (static_cast<unsigned>(r) << 10));
            image[0] = static_cast<uint8_t>(control);
            image[1] = static_cast<uint8_t>(control >> 8);
            fpu.frstor(image.data());
            fpu.fld32(&x[0]);
            fpu.fmul32(&x[1]);
            fpu.fdiv32(&x[2]);
            fpu.fsub32(&x[3]);
            uint32_t stored = 0;
            fpu.fstp32(&stored);
            const HostChain want = host_chain(x, r);
            const uint16_t flags = fpu.status_word() & 0x3F;
            if ((stored != want.stored || flags != want.flags) && ++differences <= 10) {
                ADD_FAILURE() << std::hex << x[0] << " * " << x[1] << " / " << x[2] << " - " << x[3]
                              << ", " << rounding_name(r) << ": stored " << stored << " ("
                              << flag_names(flags) << "), host " << want.stored << " ("
                              << flag_names(want.flags) << ")";
            }
        }
    }
    EXPECT_EQ(differences, 0u);
}

#else

TEST(SoftFloatDifferential, NeedsAnX86Host) {
    GTEST_SKIP() << "the differential test compares with an x86 host's SSE unit";
}
#endif

}  // namespace
