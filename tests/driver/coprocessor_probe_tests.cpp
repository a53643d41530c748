// The probe, the state save and the restore: results, interrupt state, and
// the exact instructions issued.
#include <gtest/gtest.h>

#include "driver/coprocessor_probe.h"
#include "sim/machine.h"

namespace {

sim::MachineConfig with_fpu(const char* fpu) {
    sim::MachineConfig config;
    config.fpu = fpu;
    return config;
}

// The coprocessor instructions and interrupt-flag changes, in order.
std::vector<std::string> steps(const sim::Machine& m) {
    std::vector<std::string> out;
    for (const sim::TraceEvent& e : m.trace()) {
        if (const auto* f = std::get_if<sim::FpuInstruction>(&e)) {
            out.push_back(sim::fpu_op_name(f->op));
        } else if (const auto* i = std::get_if<sim::InterruptFlagChange>(&e)) {
            out.push_back(i->enabled ? "STI" : "CLI");
        }
    }
    return out;
}

TEST(ProbeCoprocessor, AnswersByTheControlWordsHighByte) {
    const std::pair<const char*, uint16_t> cases[] = {
        {"soft", 0xFFFF}, {"absent", 0x0000}, {"odd-control-word", 0x0000}, {"div-ulp", 0xFFFF}};
    for (const auto& [fpu, result] : cases) {
        sim::Machine machine(with_fpu(fpu));
        EXPECT_EQ(probe_coprocessor(), result) << fpu;
    }
}

TEST(ProbeCoprocessor, WithoutACoprocessorTheZeroWrittenFirstRemains) {
    sim::Machine machine(with_fpu("absent"));
    probe_control_word = 0x037F;  // left by an earlier probe that found one
    EXPECT_EQ(probe_coprocessor(), 0x0000);
    EXPECT_EQ(probe_control_word, 0x0000);
}

TEST(ProbeCoprocessor, NoWaitFormsWithInterruptsOffAndOnAgainAfter) {
    // Whether or not anything answers, the same instructions go out and the
    // probe ends with interrupts enabled.
    const std::pair<const char*, uint16_t> cases[] = {
        {"soft", 0x037F}, {"absent", 0x0000}, {"odd-control-word", 0x027F}};
    for (const auto& [fpu, control_word] : cases) {
        sim::Machine machine(with_fpu(fpu));
        pc::disable_interrupts();
        machine.clear_trace();
        probe_coprocessor();
        EXPECT_EQ(steps(machine), (std::vector<std::string>{"CLI", "FNINIT", "FNSTCW", "STI"}))
            << fpu;
        EXPECT_TRUE(machine.interrupts_enabled()) << fpu;
        EXPECT_EQ(probe_control_word, control_word) << fpu;
    }
}

TEST(SaveCoprocessorState, KeepsTheCallersInterruptState) {
    for (bool enabled : {true, false}) {
        sim::Machine machine(with_fpu("soft"));
        if (!enabled) {
            pc::disable_interrupts();
        }
        probe_coprocessor();
        if (!enabled) {
            pc::disable_interrupts();
        }
        machine.clear_trace();
        uint8_t area[SAVE_AREA_SIZE] = {};
        save_coprocessor_state(area);
        EXPECT_EQ(machine.interrupts_enabled(), enabled);
        // FWAIT before the flags go back, so that the image is complete.
        const std::vector<std::string> s = steps(machine);
        EXPECT_EQ(s, (std::vector<std::string>{"CLI", "FNSAVE", "FWAIT", enabled ? "STI" : "CLI"}));
        // The image of an initialised coprocessor: control word 037Fh.
        EXPECT_EQ(area[0], 0x7F);
        EXPECT_EQ(area[1], 0x03);
    }
}

TEST(RestoreCoprocessorState, WaitsThenLoadsTheImageAndLeavesInterruptsAlone) {
    sim::Machine machine(with_fpu("soft"));
    probe_coprocessor();
    uint8_t area[SAVE_AREA_SIZE] = {};
    save_coprocessor_state(area);
    const uint32_t one = 0x3F800000;
    pc::x87::fld32(&one);  // the test leaves something behind
    pc::disable_interrupts();
    machine.clear_trace();
    restore_coprocessor_state(area);
    EXPECT_EQ(steps(machine), (std::vector<std::string>{"FWAIT", "FRSTOR"}));
    EXPECT_FALSE(machine.interrupts_enabled());
    EXPECT_EQ(machine.coprocessor().state_image(),
              std::vector<uint8_t>(area, area + SAVE_AREA_SIZE));
}

}  // namespace
