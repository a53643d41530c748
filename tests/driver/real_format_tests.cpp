// Reals in twelve characters, digit by digit on the coprocessor.
#include <gtest/gtest.h>

#include "driver/real_format.h"
#include "sim/machine.h"
#include "window/text_output.h"

namespace {

std::string formatted(uint32_t bits, const std::string& fpu) {
    sim::MachineConfig config;
    config.fpu = fpu;
    sim::Machine machine(config);
    set_cursor(0, 10);
    pc::x87::fld32(&bits);
    format_real();
    return machine.visible_screen().row_text(10);
}

std::vector<std::string> coprocessors() {
    std::vector<std::string> names = {"soft"};
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        if (m.name == "native") {
            names.push_back("native");
        }
    }
    return names;
}

struct Case {
    uint32_t bits;
    const char* text;
};

TEST(FormatReal, Table) {
    const Case cases[] = {
        // The calculation test's eighteen values.
        {0x40000000, "0000000002.0"},
        {0x40C00000, "0000000006.0"},
        {0x41C00000, "0000000024.0"},
        {0x42F00000, "0000000120.0"},
        {0x44340000, "0000000720.0"},
        {0x459D8000, "0000005040.0"},
        {0x471D8000, "0000040320.0"},
        {0x48B13000, "0000362880.0"},
        {0x4A5D7C00, "0003628800.0"},
        {0x3F000000, "0.5000000000"},
        {0x3E2AAAAB, "0.1666666752"},
        {0x3D2AAAAB, "0.0416666688"},
        {0x3C088889, "0.0083333336"},
        {0x3AB60B61, "0.0013888889"},
        {0x39500D01, "0.0001984127"},
        {0x37D00D01, "0.0000248015"},
        {0x3638EF1D, "0.0000027557"},
        {0x3493F27E, "0.0000002755"},
        // Edges: 1.0 takes the branch for large values; fractions are dropped.
        {0x3F800000, "0000000001.0"},
        {0x40200000, "0000000002.0"},  // 2.5
        {0x3DCCCCCD, "0.1000000000"},
        {0x2EDBE6FF, "0.0000000001"},
        {0x00000000, "0.0000000000"},
        {0x80000000, "0.0000000000"},  // -0.0
        {0xC2F00000, "0.0000000000"},  // -120
        {0x7FC00000, "0.0000000000"},  // NaN
        {0x00000001, "0.0000000000"},  // a denormal
        {0x3F7FFFFF, "0.9999999488"},  // just below 1.0 follows the rounded chain
        {0x4E6E6B28, "1000000000.0"},
        {0x4B189680, "0010000000.0"},
        // A faulty coprocessor's values of 1.0e10 and more: nine per place,
        // and the digits follow the rounded chain of differences.
        {0x501502F9, "9999999488.0"},
        {0x7F800000, "9999999999.0"},  // +infinity
        {0x5468D4A5, "9999999999.0"},  // 4.0e12
        {0xFF800000, "0.0000000000"},  // -infinity
    };
    for (const std::string& fpu : coprocessors()) {
        for (const Case& c : cases) {
            EXPECT_EQ(formatted(c.bits, fpu), c.text) << fpu << " " << std::hex << c.bits;
        }
    }
}

TEST(FormatReal, TakesTheValueOffTheCoprocessorStack) {
    sim::MachineConfig config;
    config.fpu = "soft";
    sim::Machine machine(config);
    const uint32_t below = 0x41200000, value = 0x3F000000;
    pc::x87::fld32(&below);
    pc::x87::fld32(&value);
    format_real();
    // What the caller had under the value is on top again.
    uint32_t top = 0;
    pc::x87::fstp32(&top);
    EXPECT_EQ(top, below);
}

}  // namespace
