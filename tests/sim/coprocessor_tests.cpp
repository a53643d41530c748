// The coprocessor models.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim/machine.h"
#include "sim/soft_coprocessor.h"
#include "sim_test_support.h"

namespace {

using sim::Coprocessor;
using sim::make_coprocessor;

constexpr uint16_t C0 = pc::x87::STATUS_C0;
constexpr uint16_t C2 = pc::x87::STATUS_C2;
constexpr uint16_t C3 = pc::x87::STATUS_C3;
// C1 is left out because it is no part of a comparison's result. Masking also removes the stack
// top and the exception flags, so results can be tested for equality with exact codes.
constexpr uint16_t CONDITION = C0 | C2 | C3;

constexpr uint32_t ONE = 0x3F800000;
constexpr uint32_t TEN = 0x41200000;
// 1e10 is 9765625 * 1024, and 9765625 fits in a single's 24-bit significand, so this constant is
// exact.
constexpr uint32_t SCALE_1E10 = 0x501502F9;
constexpr uint32_t QUIET_NAN = 0x7FC00000;

// n! and 1/n! for n = 2..10, as the diagnostic expects them.
constexpr uint32_t FACTORIALS[9] = {0x40000000, 0x40C00000, 0x41C00000, 0x42F00000, 0x44340000,
                                    0x459D8000, 0x471D8000, 0x48B13000, 0x4A5D7C00};
constexpr uint32_t RECIPROCALS[9] = {0x3F000000, 0x3E2AAAAB, 0x3D2AAAAB, 0x3C088889, 0x3AB60B61,
                                     0x39500D01, 0x37D00D01, 0x3638EF1D, 0x3493F27E};

// Slot i of both arrays belongs to n = i + 2, as in the tables above: slot 0 is 2! and slot 8 is
// 10!.
struct Products {
    uint32_t product[9];
    uint32_t reciprocal[9];
};

// The calculation test's sequence: FILD k+1, FMUL product, FSTP product;
// FLD 1.0, FDIV product, FSTP reciprocal.
Products factorials(Coprocessor& fpu) {
    Products out{};
    uint32_t product = ONE;
    for (int k = 1; k <= 9; ++k) {
        // FILD reads a 16-bit integer from memory, so n needs a variable of its own whose address
        // can be passed. It runs from 2 to 10.
        const int16_t n = static_cast<int16_t>(k + 1);
        fpu.fild16(&n);
        fpu.fmul32(&product);
        // The store rounds to single and pops, and the next round multiplies this stored value, so
        // one wrong product spoils all that follow. Correct ones stay exact: the largest, 3628800,
        // is below 2^24.
        fpu.fstp32(&product);
        out.product[k - 1] = product;
        fpu.fld32(&ONE);
        // The divisor is the product as stored in memory, so a bad product also shows in its
        // reciprocal. The reciprocal itself is never fed back, so a bad quotient stays confined to
        // its own slot.
        fpu.fdiv32(&product);
        uint32_t reciprocal = 0;
        fpu.fstp32(&reciprocal);
        out.reciprocal[k - 1] = reciprocal;
    }
    return out;
}

// Condition codes of FCOMP of `a` (loaded) against `b` (in memory).
uint16_t compare(Coprocessor& fpu, uint32_t a, uint32_t b) {
    // The load pushes and FCOMP pops, so the stack depth is the same afterwards and the helper can
    // be called any number of times. C0 means a < b, C3 equal, no bits a > b, and all three
    // unordered.
    fpu.fld32(&a);
    fpu.fcomp32(&b);
    uint16_t status = 0;
    fpu.fnstsw(&status);
    return status & CONDITION;
}

// The diagnostic's way of writing a real: ten digits by repeated subtraction
// of powers of ten, every step stored as a single.
std::string format(Coprocessor& fpu, uint32_t value) {
    uint32_t v = value;
    bool small = false;
    // C0 is set for "less" and also for "unordered", so a NaN takes this branch too. For 0.5 the
    // scaled value is 5e9, and its ten digits become the decimals after "0.".
    if (compare(fpu, v, ONE) & C0) {
        fpu.fld32(&v);
        fpu.fmul32(&SCALE_1E10);
        fpu.fstp32(&v);
        small = true;
    }
    std::string text = small ? "0." : "";
    // The place is divided by ten before it is first used, so the digits run from 1e9 down to 1.
    uint32_t place = SCALE_1E10;
    for (int digit = 0; digit < 10; ++digit) {
        fpu.fld32(&place);
        fpu.fdiv32(&TEN);
        fpu.fstp32(&place);
        // The digit is the number of times the place can be subtracted before the rest compares
        // below it. A NaN or a negative value compares with C0 set at once, so all its digits are
        // 0.
        int count = 0;
        // Bounded, so that a model with broken compares fails instead of hanging.
        while (count <= 10 && !(compare(fpu, v, place) & C0)) {
            fpu.fld32(&v);
            fpu.fsub32(&place);
            fpu.fstp32(&v);
            ++count;
        }
        // The bound lets count reach 11, which gives ';' here. That is no digit, so the text
        // cannot match an expected one.
        text.push_back(static_cast<char>('0' + count));
    }
    // The ".0" is fixed text: whatever is left below the place of 1 is dropped, so 2.5 comes out
    // as "0000000002.0".
    return small ? text : text + ".0";
}

// Both models must meet the same expectations. The native one is asked for on x86 builds alone.
std::vector<std::string> working_models() {
    std::vector<std::string> models = {"soft"};
#if defined(__i386__) || defined(__x86_64__)
    models.push_back("native");
#endif
    return models;
}

TEST(CoprocessorModels, TheListMatchesWhatCanBeMade) {
    std::vector<std::string> names;
    for (const sim::FpuModelInfo& model : sim::fpu_models()) {
        EXPECT_NE(make_coprocessor(model.name), nullptr) << model.name;
        EXPECT_FALSE(model.description.empty());
        names.push_back(model.name);
    }
    // The list may hold further names; these must be among them. "native" is not asked for here
    // because it depends on the build target.
    for (const char* name :
         {"soft", "absent", "odd-control-word", "div-ulp", "mul-inf", "mul-nan", "mul-huge"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // An unknown name gives a null pointer and not some default model, so callers have to check
    // the result.
    EXPECT_EQ(make_coprocessor("no-such-part"), nullptr);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(sim::default_fpu_model(), "native");
#else
    EXPECT_EQ(sim::default_fpu_model(), "soft");
#endif
}

TEST(WorkingCoprocessors, ComputeTheEighteenTableValues) {
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        const Products got = factorials(*fpu);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(got.product[i], FACTORIALS[i]) << "n = " << i + 2;
            EXPECT_EQ(got.reciprocal[i], RECIPROCALS[i]) << "n = " << i + 2;
            // The bits were compared above; this has the coprocessor compare the same values
            // itself. C3 alone means equal, so a model with right arithmetic but wrong compares
            // fails here.
            EXPECT_EQ(compare(*fpu, FACTORIALS[i], got.product[i]), C3);
            EXPECT_EQ(compare(*fpu, RECIPROCALS[i], got.reciprocal[i]), C3);
        }
    }
}

TEST(WorkingCoprocessors, GiveTheFormattersDigits) {
    // The expected digits include the rounding of each stored step. 0x3F7FFFFF times 1e10 is
    // stored as 9999998976. Taking 1e9 away falls halfway between two singles and rounds to the
    // even one, 8999999488, and the later subtractions are exact, hence "0.9999999488".
    const std::pair<uint32_t, const char*> cases[] = {
        {0x40000000, "0000000002.0"}, {0x4A5D7C00, "0003628800.0"}, {0x3F000000, "0.5000000000"},
        {0x3E2AAAAB, "0.1666666752"}, {0x3D2AAAAB, "0.0416666688"}, {0x3C088889, "0.0083333336"},
        {0x3AB60B61, "0.0013888889"}, {0x39500D01, "0.0001984127"}, {0x37D00D01, "0.0000248015"},
        {0x3638EF1D, "0.0000027557"}, {0x3493F27E, "0.0000002755"}, {0x3F7FFFFF, "0.9999999488"},
        {0x40200000, "0000000002.0"}, {QUIET_NAN, "0.0000000000"},  {0xBF800000, "0.0000000000"},
    };
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        for (const auto& [value, text] : cases) {
            EXPECT_EQ(format(*fpu, value), text) << std::hex << value;
        }
    }
}

TEST(WorkingCoprocessors, CompareCodesAreThoseOfTheX87) {
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        EXPECT_EQ(compare(*fpu, 0x40000000, ONE), 0);            // greater
        EXPECT_EQ(compare(*fpu, ONE, 0x40000000), C0);           // less
        EXPECT_EQ(compare(*fpu, ONE, ONE), C3);                  // equal
        EXPECT_EQ(compare(*fpu, 0x80000000, 0x00000000), C3);    // -0 equals +0
        EXPECT_EQ(compare(*fpu, QUIET_NAN, ONE), C0 | C2 | C3);  // unordered
        EXPECT_EQ(compare(*fpu, ONE, QUIET_NAN), C0 | C2 | C3);
        EXPECT_EQ(compare(*fpu, 0xFF800000, 0x7F800000), C0);  // -inf < +inf
        // FCOMP pops: after all that the stack is empty again.
        uint16_t status = 0;
        fpu->fnstsw(&status);
        // Bits 11 to 13 hold the stack top, which each push lowers by one modulo 8. Had the seven
        // compares above not popped, it would read 1 and not 0.
        EXPECT_EQ((status >> 11) & 7, 0);
    }
}

TEST(WorkingCoprocessors, MaskedExceptionsGiveTheDefaultResults) {
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        const uint32_t zero = 0;
        // This is 2^127. Its square, 2^254, fits a register's exponent range easily, so the
        // overflow arises when the result is stored as a single and not in the multiplication.
        const uint32_t huge = 0x7F000000;  // 1.7e38
        uint32_t out = 0;
        fpu->fld32(&ONE);
        fpu->fdiv32(&zero);
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0x7F800000u);  // +infinity, divide-by-zero flagged
        fpu->fld32(&zero);
        fpu->fdiv32(&zero);
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0xFFC00000u);  // the indefinite
        fpu->fld32(&huge);
        fpu->fmul32(&huge);
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0x7F800000u);  // overflow on the store
        // The exception flags are sticky: they stay set until cleared, so one read at the end
        // covers all three cases.
        uint16_t status = 0;
        fpu->fnstsw(&status);
        EXPECT_EQ(status & 0x0D, 0x0D);  // invalid, zero divide, overflow
        EXPECT_EQ(status & 0x80, 0);     // all masked: no error pending
        // An empty stack stored gives the indefinite too.
        fpu->fninit();
        // FNINIT has just emptied the stack, so this store has no operand. With the invalid
        // exception masked, the indefinite is written in its place.
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0xFFC00000u);
    }
}

// A value below the smallest normal double is a normal number in the x87's
// registers: arithmetic on it and its store are no denormal operand; the
// store underflows.
TEST(WorkingCoprocessors, ARegisterBelowTheDoublesNormalsIsNoDenormal) {
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        // Loading 1.0 first marks ST(0) as valid in the image. Replacing just its ten bytes then
        // keeps the stack top and the tags consistent for FRSTOR.
        fpu->fld32(&ONE);
        std::vector<uint8_t> image = fpu->state_image();
        const auto tiny = sim::extended_from_double(1e-310);
        std::copy(tiny.begin(), tiny.end(), image.begin() + 14);  // ST(0)
        fpu->frstor(image.data());
        fpu->fmul32(&ONE);
        uint16_t status = 0;
        fpu->fnstsw(&status);
        // The low six bits are the exception flags. None may be set, neither denormal operand nor
        // underflow, since the product is still within the register's range.
        EXPECT_EQ(status & 0x3F, 0);
        // Preset to all ones, so that a zero afterwards must come from the store. 1e-310 lies far
        // below the smallest single denormal, about 1.4e-45, and rounds to 0.
        uint32_t out = 0xFFFFFFFF;
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0u);
        fpu->fnstsw(&status);
        EXPECT_EQ(status & 0x3F, 0x30);  // underflow and precision
    }
}

TEST(WorkingCoprocessors, FnsaveWritesTheImageAndReinitialisesFrstorReadsItBack) {
    for (const std::string& model : working_models()) {
        SCOPED_TRACE(model);
        auto fpu = make_coprocessor(model);
        fpu->fninit();
        const uint32_t two_and_a_half = 0x40200000;
        const int16_t minus_three = -3;
        fpu->fld32(&two_and_a_half);
        fpu->fild16(&minus_three);
        // The 16-bit FNSAVE layout is 14 bytes of environment and eight registers of ten bytes, 94
        // in all. The fill pattern makes a byte that was left unwritten show up in the comparison.
        uint8_t area[94];
        std::memset(area, 0xEE, sizeof area);
        // Taken before FNSAVE because that instruction reinitialises the coprocessor once it has
        // stored the state.
        const std::vector<uint8_t> before = fpu->state_image();
        fpu->fnsave(area);
        EXPECT_EQ(std::vector<uint8_t>(area, area + 94), before);
        EXPECT_EQ(area[0] | (area[1] << 8), 0x037F);
        const uint16_t status = static_cast<uint16_t>(area[2] | (area[3] << 8));
        EXPECT_EQ((status >> 11) & 7, 6);             // two pushes from 0
        // The tag word has two bits per physical register, with register 7 in the highest pair; 11
        // means empty and 00 valid. Two pushes from 0 fill registers 7 and 6, hence 0x0FFF.
        EXPECT_EQ(area[4] | (area[5] << 8), 0x0FFF);  // registers 6 and 7 valid
        // Little-endian extended format: -3 is -1.5 * 2^1, so the significand starts with 0xC0 and
        // the exponent is 16383 + 1 = 0x4000, with the sign bit 0xC000. 2.5 is 1.25 * 2^1, which
        // gives 0xA0 and 0x4000.
        const uint8_t minus_three_extended[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0xC0};
        const uint8_t two_and_a_half_extended[10] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0x40};
        // Registers are saved in stack order, not by physical number, so the value pushed last
        // comes first, at offset 14.
        EXPECT_EQ(std::memcmp(area + 14, minus_three_extended, 10), 0);
        EXPECT_EQ(std::memcmp(area + 24, two_and_a_half_extended, 10), 0);

        // FNSAVE left it initialised.
        uint16_t control = 0;
        fpu->fnstcw(&control);
        EXPECT_EQ(control, 0x037F);
        const std::vector<uint8_t> initialised = fpu->state_image();
        EXPECT_EQ(initialised[4] | (initialised[5] << 8), 0xFFFF);

        fpu->frstor(area);
        EXPECT_EQ(fpu->state_image(), before);
        uint32_t out = 0;
        // The restored values must pop in reverse order of loading: -3 first, then 2.5.
        fpu->fstp32(&out);
        EXPECT_EQ(out, 0xC0400000u);
        fpu->fstp32(&out);
        EXPECT_EQ(out, two_and_a_half);
    }
}

TEST(SoftCoprocessor, ResetStateIsInitialisedAndFormatsConvertBothWays) {
    sim::SoftCoprocessor fpu;
    EXPECT_EQ(fpu.control_word(), 0x037F);
    EXPECT_EQ(fpu.status_word(), 0);
    EXPECT_EQ(fpu.depth(), 0u);
    // The comparison is on bit patterns, so -0.0 must keep its sign. 1e-310 is a denormal as a
    // double but a normal number in the extended format, so it has to be normalised on the way out
    // and denormalised on the way back.
    for (double value : {0.0, -0.0, 1.0, -2.5, 1.0 / 3.0, 1e-310, 1e300, 3628800.0}) {
        const auto bytes = sim::extended_from_double(value);
        const double back = sim::double_from_extended(bytes.data());
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << value;
    }
    // The indefinite and infinity.
    const uint8_t indefinite[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
    EXPECT_TRUE(std::isnan(sim::double_from_extended(indefinite)));
    const uint8_t infinity[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
    EXPECT_EQ(sim::double_from_extended(infinity), std::numeric_limits<double>::infinity());
    // A significand beyond 53 bits rounds to nearest, ties to even.
    const uint8_t tie[10] = {0x00, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};  // 1 + 2^-53
    // The 0x04 in the second byte is bit 10 of a significand whose leading bit is 63, so it is
    // worth 2^-53. That is halfway between 1 and the next double, 1 + 2^-52, and the even
    // neighbour is 1.
    EXPECT_EQ(sim::double_from_extended(tie), 1.0);
}

TEST(SoftCoprocessor, StackOverflowPushesTheIndefinite) {
    sim::SoftCoprocessor fpu;
    for (int i = 0; i < 8; ++i) {
        fpu.fld32(&ONE);
    }
    EXPECT_EQ(fpu.status_word() & 0x41, 0);
    // The ninth push wraps the stack top onto the register that holds the first 1.0. The
    // indefinite replaces that value, and the store below reads it back.
    fpu.fld32(&TEN);
    EXPECT_EQ(fpu.status_word() & 0x41, 0x41);  // invalid with stack fault
    uint32_t out = 0;
    fpu.fstp32(&out);
    EXPECT_EQ(out, 0xFFC00000u);
}

TEST(OddControlWord, InitialisesToTwoSevenF) {
    auto fpu = make_coprocessor("odd-control-word");
    uint16_t control = 0;
    fpu->fninit();
    fpu->fnstcw(&control);
    // The usual value is 0x037F. The difference lies in the precision control field, bits 8 and 9:
    // here it selects 53-bit significands instead of 64-bit ones.
    EXPECT_EQ(control, 0x027F);
    uint8_t area[94] = {};
    // FNSAVE reinitialises as well, so the odd value has to come back by this path too and not
    // just after FNINIT.
    fpu->fnsave(area);
    fpu->fnstcw(&control);
    EXPECT_EQ(control, 0x027F);
    EXPECT_EQ(factorials(*fpu).reciprocal[8], RECIPROCALS[8]);  // otherwise sound
}

TEST(AbsentCoprocessor, StoresNothing) {
    auto fpu = make_coprocessor("absent");
    fpu->fninit();
    // Each destination in this test holds a recognisable pattern beforehand. Finding it unchanged
    // is the proof that the instruction wrote nothing.
    uint16_t control = 0x1234;
    fpu->fnstcw(&control);
    EXPECT_EQ(control, 0x1234);
    uint16_t status = 0x5678;
    fpu->fnstsw(&status);
    EXPECT_EQ(status, 0x5678);
    uint8_t area[94];
    std::memset(area, 0xAB, sizeof area);
    fpu->fnsave(area);
    for (uint8_t byte : area) {
        ASSERT_EQ(byte, 0xAB);
    }
    uint32_t value = 0xDEADBEEF;
    fpu->fld32(&ONE);
    fpu->fstp32(&value);
    EXPECT_EQ(value, 0xDEADBEEFu);
    // Without a coprocessor there is no state to show, so the image has no bytes at all, not 94
    // zeros.
    EXPECT_TRUE(fpu->state_image().empty());
}

TEST(FaultModels, EachSpoilsItsOneResultAndTheChainAfterIt) {
    struct Case {
        const char* model;
        // A bad product is multiplied on into the later ones, so all slots from this index on must
        // differ from the table. -1 means that no product is spoiled.
        int first_bad_product;     // index into the table, or -1
        // For a product fault this equals the product's index, since each reciprocal from there on
        // divides by a bad product. For the division fault it is the single slot that differs.
        int first_bad_reciprocal;  // index into the table
    };
    const Case cases[] = {
        {"div-ulp", -1, 2},  // 1/4!
        {"mul-inf", 4, 4},   // 6 * 120
        {"mul-nan", 5, 5},   // 7 * 720
        {"mul-huge", 6, 6},  // 8 * 5040
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto fpu = make_coprocessor(c.model);
        fpu->fninit();
        const Products got = factorials(*fpu);
        for (int i = 0; i < 9; ++i) {
            const bool product_bad = c.first_bad_product >= 0 && i >= c.first_bad_product;
            // Take "mul-inf": index 4 is n = 6, so slots 4 to 8 are bad in both arrays. With
            // "div-ulp" the first half is false and slot 2 alone counts as bad.
            const bool reciprocal_bad = (c.first_bad_product >= 0 && i >= c.first_bad_product) ||
                                        i == c.first_bad_reciprocal;
            EXPECT_EQ(got.product[i] != FACTORIALS[i], product_bad) << i;
            EXPECT_EQ(got.reciprocal[i] != RECIPROCALS[i], reciprocal_bad) << i;
        }
        if (std::string(c.model) == "div-ulp") {
            // Adding 1 to the bits of a positive single gives the next larger one, so the quotient
            // is off by one unit in the last place.
            EXPECT_EQ(got.reciprocal[2], RECIPROCALS[2] + 1);
        } else if (std::string(c.model) == "mul-inf") {
            EXPECT_EQ(got.product[4], 0x7F800000u);
        } else if (std::string(c.model) == "mul-nan") {
            // The mask keeps the exponent and the quiet bit. The sign and the remaining payload
            // bits are free to differ.
            EXPECT_EQ(got.product[5] & 0x7FC00000u, 0x7FC00000u);
            EXPECT_EQ(compare(*fpu, FACTORIALS[5], got.product[5]), C0 | C2 | C3);
        } else {
            EXPECT_EQ(got.product[6], std::bit_cast<uint32_t>(4.0e12f));
        }
    }
}

TEST(MachineCoprocessor, EveryInstructionIsTracedAndReachesTheFittedModel) {
    sim::MachineConfig config;
    // Named explicitly because the default model depends on the build target.
    config.fpu = "soft";
    sim::Machine machine(config);
    uint16_t control = 0;
    pc::x87::fninit();
    pc::x87::fnstcw(&control);
    EXPECT_EQ(control, 0x037F);
    std::vector<sim::FpuOp> ops;
    // The trace mixes several kinds of event, so the coprocessor instructions are picked out
    // before their order is compared.
    for (const sim::TraceEvent& event : machine.trace()) {
        if (const auto* op = std::get_if<sim::FpuInstruction>(&event)) {
            ops.push_back(op->op);
        }
    }
    EXPECT_EQ(ops, (std::vector<sim::FpuOp>{sim::FpuOp::FNINIT, sim::FpuOp::FNSTCW}));
    EXPECT_STREQ(sim::fpu_op_name(sim::FpuOp::FCOMP), "FCOMP");
}

TEST(MachineCoprocessor, AbsentShowsInTheEquipmentWord) {
    for (const char* model : {"soft", "absent"}) {
        sim::MachineConfig config;
        config.fpu = model;
        sim::Machine machine(config);
        // Bit 1 of the low byte of the BIOS equipment word at 0040:0010 says whether a coprocessor
        // is installed.
        const bool fitted = (machine.read_physical(0x410) & 0x02) != 0;
        EXPECT_EQ(fitted, std::string(model) != "absent") << model;
    }
}

}  // namespace
