// Interrupt vectors, the code they lead to, program handlers and run endings.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Machine;
using sim::MachineConfig;
using sim_test::call;
using sim_test::regs_ah;

// The vector table starts at address 0 with four bytes per interrupt, offset first and then
// segment. Int 60h, for example, has its offset at 180h and its segment at 182h.
void set_vector(uint8_t number, pc::FarPointer address) {
    pc::write_word(0, static_cast<uint16_t>(number * 4), address.offset);
    pc::write_word(0, static_cast<uint16_t>(number * 4 + 2), address.segment);
}

TEST(Vectors, PointAtTheBoardsServicesAndAreFollowedWhenChanged) {
    Machine machine;
    // The vectors of the services lie in the table, in ROM or in DOS.
    EXPECT_EQ(machine.vector(0x10).segment, 0xF000);
    EXPECT_EQ(machine.vector(0x16).segment, 0xF000);
    EXPECT_EQ(machine.vector(0x08).segment, 0xF000);
    // DOS is loaded below the program, so its handlers' segments must be smaller than that of the
    // PSP.
    EXPECT_LT(machine.vector(0x21).segment, machine.psp_segment());
    EXPECT_LT(machine.vector(0x29).segment, machine.psp_segment());
    const pc::FarPointer tick = machine.vector(0x1C);
    EXPECT_EQ(machine.read_physical(tick.segment * 16u + tick.offset), 0xCF);  // IRET

    // Int 60h made to lead to the video BIOS runs the video BIOS.
    set_vector(0x60, machine.vector(0x10));
    const pc::Registers out = call(0x60, regs_ah(0x0F));
    // Function 0Fh returns the video mode in AL and the number of columns in AH, so 3 and 80 show
    // that the video BIOS really ran.
    EXPECT_EQ(out.al(), 3);
    EXPECT_EQ(out.ah(), 80);
    EXPECT_TRUE(sim_test::unsupported(machine).empty());

    // And int 10h made to lead to the IRET does nothing at all.
    set_vector(0x10, tick);
    // AL goes in as FFh because a real answer would overwrite it with the mode. Unchanged
    // registers therefore prove that the service was not reached.
    pc::Registers in = regs_ah(0x0F, 0xFF);
    EXPECT_TRUE(sim_test::same_registers(call(0x10, in), in));
}

TEST(Vectors, CodeNowhereIsReportedAndChangesNothing) {
    Machine machine;
    // FarPointer takes the offset first, so this is the address 5000:1234 that the report has to
    // name.
    set_vector(0x60, pc::FarPointer{0x1234, 0x5000});
    pc::Registers in = regs_ah(0x01, 0x02);
    in.bx = 3;
    in.flags = 0x0001;
    EXPECT_TRUE(sim_test::same_registers(call(0x60, in), in));
    const auto reports = sim_test::unsupported(machine);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("int 60h"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("5000:1234"), std::string::npos) << reports[0];
    // ROM routines the board does not model are reported the same way.
    call(0x13, regs_ah(0x00));
    // Reports accumulate over the machine's life: the one for int 60h is still there and int 13h
    // adds the second.
    EXPECT_EQ(sim_test::unsupported(machine).size(), 2u);
}

TEST(Vectors, TheTraceHoldsEachCallWithWhatWentInAndCameOut) {
    Machine machine;
    pc::Registers in = regs_ah(0x51);
    call(0x21, in);
    const auto calls = machine.interrupt_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].vector, 0x21);
    EXPECT_FALSE(calls[0].far_call);
    // The registers going in are recorded apart from those coming out. BX is therefore still 0
    // here, although the service returned the PSP segment in it.
    EXPECT_EQ(calls[0].in.bx, 0);
    EXPECT_EQ(calls[0].out.bx, machine.psp_segment());
    machine.clear_trace();
    EXPECT_TRUE(machine.trace().empty());
}

TEST(Vectors, AFarCallAsAnInterruptRunsWhatIsAtTheEntryPoint) {
    Machine machine;
    pc::Registers regs = regs_ah(0x62);
    // The registers are passed by reference and hold the results afterwards, as with a software
    // interrupt. In the trace the far_call flag tells the two apart.
    pc::call_far_as_interrupt(machine.vector(0x21), regs);
    EXPECT_EQ(regs.bx, machine.psp_segment());
    const auto calls = machine.interrupt_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].far_call);
    EXPECT_EQ(calls[0].out.bx, machine.psp_segment());

    // An entry point with no known code behind it leaves the registers alone and adds a report,
    // just as an interrupt vector leading nowhere does.
    pc::Registers nowhere = regs_ah(0x62);
    pc::call_far_as_interrupt(pc::FarPointer{0x0000, 0x9000}, nowhere);
    EXPECT_EQ(nowhere.bx, 0);
    EXPECT_EQ(sim_test::unsupported(machine).size(), 1u);
}

TEST(Vectors, WithoutVideoBiosInt10hIsABareIret) {
    MachineConfig config;
    config.video_bios = false;
    Machine machine(config);
    pc::Registers in = regs_ah(0x0F, 0xFF);
    const pc::Registers out = call(0x10, in);
    EXPECT_EQ(out.al(), 0xFF);
    EXPECT_TRUE(sim_test::same_registers(out, in));
    // The bare IRET counts as code the machine knows, so calling it is no unsupported call, unlike
    // a vector that leads nowhere.
    EXPECT_TRUE(sim_test::unsupported(machine).empty());
    call(0x10, regs_ah(0x00, 0x01));  // a mode set goes nowhere either
    EXPECT_EQ(machine.visible_screen().columns, 80);
}

// Handlers are plain functions without arguments, so what they observe has to go through globals.
// These outlive a machine; a test that counts calls must reset the counter first.
bool handler_saw_interrupts = true;
int handler_calls = 0;
void counting_handler() {
    handler_saw_interrupts = sim::current_machine()->interrupts_enabled();
    ++handler_calls;
}
void other_handler() {}

TEST(Handlers, AProgramHandlerIsCodeInTheProgramsSegmentEnteredWithInterruptsOff) {
    Machine machine;
    handler_calls = 0;
    const pc::FarPointer address = pc::handler_address(&counting_handler);
    // The PSP is 100h bytes long, which is 10h paragraphs, so the program's own segment begins
    // that far above it.
    EXPECT_EQ(address.segment, machine.psp_segment() + 0x10);
    // Asking again for the same function must give the same address, while a different function
    // gets an offset of its own. Otherwise a vector could not be recognised as leading to a
    // particular handler.
    const pc::FarPointer again = pc::handler_address(&counting_handler);
    EXPECT_EQ(again.offset, address.offset);
    EXPECT_NE(pc::handler_address(&other_handler).offset, address.offset);

    set_vector(0x1C, address);
    pc::spin_pause();  // one tick
    EXPECT_EQ(handler_calls, 1);
    // The flag is sampled inside the handler, since by the time the tick is over the machine has
    // interrupts enabled again.
    EXPECT_FALSE(handler_saw_interrupts);
    EXPECT_TRUE(machine.interrupts_enabled());  // IRET put the flag back

    // A software interrupt to it runs it as well, registers untouched.
    set_vector(0x60, address);
    pc::Registers in = regs_ah(0x12, 0x34);
    EXPECT_TRUE(sim_test::same_registers(call(0x60, in), in));
    EXPECT_EQ(handler_calls, 2);
}

TEST(InterruptFlag, ServiceCallsLeaveTheCallersFlagAsItWas) {
    Machine machine;
    // Both states are tried because an interrupt clears the flag on entry. A service that merely
    // enabled interrupts on its way out would pass the second half but fail here.
    pc::disable_interrupts();
    call(0x10, regs_ah(0x0F));
    call(0x16, regs_ah(0x01));
    EXPECT_FALSE(machine.interrupts_enabled());
    pc::enable_interrupts();
    call(0x10, regs_ah(0x0F));
    EXPECT_TRUE(machine.interrupts_enabled());
}

TEST(InterruptFlag, EveryChangeRequestIsTracedWithTheStateItLeaves) {
    Machine machine;
    EXPECT_TRUE(machine.interrupts_enabled());
    // Reading the flags changes nothing and leaves no event, so the two save_flags calls do not
    // appear in the expected list of five.
    const uint16_t on = pc::save_flags();
    EXPECT_EQ(on & pc::Registers::INTERRUPT_FLAG, pc::Registers::INTERRUPT_FLAG);
    pc::disable_interrupts();
    pc::disable_interrupts();  // recorded although nothing changes
    EXPECT_EQ(pc::save_flags() & pc::Registers::INTERRUPT_FLAG, 0);
    // Restoring sets the flag to the saved state, whatever it is now: the value saved above
    // switches interrupts on, and the 0 below switches them off.
    pc::restore_flags(on);
    EXPECT_TRUE(machine.interrupts_enabled());
    pc::restore_flags(0);
    EXPECT_FALSE(machine.interrupts_enabled());
    pc::enable_interrupts();
    std::vector<bool> states;
    for (const sim::TraceEvent& event : machine.trace()) {
        if (const auto* change = std::get_if<sim::InterruptFlagChange>(&event)) {
            states.push_back(change->enabled);
        }
    }
    EXPECT_EQ(states, (std::vector<bool>{false, false, true, false, true}));
}

void exit_with_seven() {
    pc::Registers regs = regs_ah(0x4C, 7);
    pc::call_interrupt(0x21, regs);
}
void just_return() {}
// Int 20h takes no return code, so the run is expected to end with 0.
void terminate_through_psp() {
    pc::Registers regs;
    pc::call_interrupt(0x20, regs);
}

TEST(RunProgram, EndsWithTheDosReturnCodeOrReportsAnEntryThatReturns) {
    {
        // Each machine lives in a block of its own, so it is gone before the next one is attached.
        Machine machine;
        const sim::RunResult result = machine.run_program(&exit_with_seven);
        EXPECT_EQ(result.ending, sim::Ending::Exited);
        EXPECT_EQ(result.return_code, 7);
        // The terminating call is in the trace although it never returned.
        ASSERT_EQ(machine.interrupt_calls().size(), 1u);
        EXPECT_EQ(machine.interrupt_calls()[0].in.ax, 0x4C07);
    }
    {
        Machine machine;
        const sim::RunResult result = machine.run_program(&just_return);
        // An entry that simply returns has not ended through DOS. It gets its own ending and a
        // message, so it cannot be mistaken for an exit with code 0.
        EXPECT_EQ(result.ending, sim::Ending::Returned);
        EXPECT_FALSE(result.message.empty());
    }
    {
        Machine machine;
        const sim::RunResult result = machine.run_program(&terminate_through_psp);
        EXPECT_EQ(result.ending, sim::Ending::Exited);
        EXPECT_EQ(result.return_code, 0);
    }
}

TEST(RunProgram, TheMachineIsAttachedForItsLifetimeOnly) {
    // This also relies on the tests run before it in the same process having destroyed their
    // machines.
    EXPECT_EQ(sim::current_machine(), nullptr);
    {
        Machine machine;
        EXPECT_EQ(sim::current_machine(), &machine);
    }
    EXPECT_EQ(sim::current_machine(), nullptr);
}

}  // namespace
