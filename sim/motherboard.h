// The board of the simulated PC: the parts, wired together, and what the
// processor does between them (interrupts, the interrupt flag, time).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sim/board_events.h"
#include "sim/console_device.h"
#include "sim/dos.h"
#include "sim/keyboard.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/pattern_memory.h"
#include "sim/screen.h"
#include "sim/service_map.h"
#include "sim/timer.h"
#include "sim/trace.h"
#include "sim/video_bios.h"

namespace sim {

// Where the firmware's routines sit. The BIOS entry points are the ones PC
// BIOSes keep at fixed addresses; DOS sits low in memory, below the program.
namespace entry {
constexpr pc::FarPointer BIOS_TIMER{0xFEA5, 0xF000};
constexpr pc::FarPointer BIOS_VIDEO{0xF065, 0xF000};
constexpr pc::FarPointer BIOS_KEYBOARD{0xE82E, 0xF000};
constexpr pc::FarPointer BIOS_IRET{0xFF53, 0xF000};  // a lone IRET
constexpr pc::FarPointer DOS_TERMINATE{0x0A00, 0x0116};
constexpr pc::FarPointer DOS_FUNCTIONS{0x0A10, 0x0116};
constexpr pc::FarPointer DOS_FAST_OUTPUT{0x0100, 0x0070};  // in the console driver
}  // namespace entry

// Where the program's own handlers are entered: its code segment, which
// follows the PSP.
constexpr uint16_t PROGRAM_CODE_SEGMENT = PSP_SEGMENT + PSP_PARAGRAPHS;

// How code was entered, for the message when there is no code: "int 21h",
// "far call". Written out only then; a run makes millions of calls.
struct CallSite {
    const char* how;
    int vector = -1;  // -1: none
    std::string text() const { return vector < 0 ? how : how + (" " + hex_byte(uint8_t(vector))); }
};

class Motherboard : public KeyWaits, public DisplayEvents {
  public:
    Motherboard(Machine& machine, MachineConfig config);
    ~Motherboard() override;

    // ---- what pc.h offers the program
    void call_interrupt(uint8_t vector, pc::Registers& regs);
    void call_far_as_interrupt(pc::FarPointer entry, pc::Registers& regs);
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;
    void write_byte(uint16_t segment, uint16_t offset, uint8_t value);
    uint16_t read_word(uint16_t segment, uint16_t offset) const;
    void write_word(uint16_t segment, uint16_t offset, uint16_t value);
    uint8_t in_byte(uint16_t port);
    void out_byte(uint16_t port, uint8_t value);
    void disable_interrupts();
    void enable_interrupts();
    uint16_t save_flags() const;
    void restore_flags(uint16_t flags);
    pc::FarPointer handler_address(void (*handler)());
    void spin_pause();
    // Records the instruction and hands back the coprocessor to run it.
    Coprocessor& fpu_instruction(FpuOp op);

    // ---- KeyWaits
    void empty_poll() override;
    void wait_for_key() override;

    // ---- DisplayEvents
    void before_mode_set() override;
    void screen_drawn() override;
    void display_changed() override { display_changed_ = true; }
    void bell() override { ++bells_; }

    // ---- the Machine's view
    const MachineConfig& config() const { return config_; }
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    Trace& trace() { return trace_; }
    const Trace& trace() const { return trace_; }
    VideoBios& video() { return video_; }
    const VideoBios& video() const { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const ConsoleDevice& console() const { return console_; }
    const Dos& dos() const { return dos_; }
    const Speaker& speaker() const { return speaker_; }
    const TickClock& clock() const { return clock_; }
    const ScreenHistory& screens() const { return screens_; }
    Coprocessor& coprocessor() { return *fpu_; }
    void set_coprocessor(std::unique_ptr<Coprocessor> coprocessor);
    pc::FarPointer vector(uint8_t number) const;
    Screen visible_screen() const;
    bool interrupts_enabled() const { return interrupts_enabled_; }
    unsigned bells() const { return bells_; }
    unsigned keys_dropped() const { return keys_dropped_; }
    const std::vector<DroppedKeys>& dropped_script_keys() const { return dropped_script_keys_; }
    void press_key(Key key);
    void set_observer(Observer* observer) { observer_ = observer; }
    void set_listener(RunListener* listener);

    // Lets `clocks` of virtual time pass, delivering every tick on the way.
    void advance(uint64_t clocks);

    // Records the visible screen if it changed since it was last looked at.
    void note_screen();

  private:
    void traced_run(InterruptCall call, pc::FarPointer target, pc::Registers& regs, CallSite what);
    void power_on();
    void install_rom();
    void install_vectors();
    void set_vector(uint8_t number, pc::FarPointer address);
    void add_firmware(pc::FarPointer address, std::string name,
                      std::function<void(pc::Registers&)> service);
    void run_code(pc::FarPointer address, pc::Registers& regs, CallSite what);
    void bios_timer();
    void raise_tick();
    void deliver_held_tick();
    void deliver_tick();
    void press_due_keys();
    void press_script_key(Key key);
    void time_moved();
    void set_interrupt_flag(bool enabled);
    [[noreturn]] void end_run(Ending ending, std::string message);

    Machine& machine_;
    MachineConfig config_;
    Trace trace_;
    Memory memory_;
    PatternMemory pattern_;
    ServiceMap services_;
    TickClock clock_;
    IntervalTimer timer_;
    Speaker speaker_;
    Keyboard keyboard_;
    VideoBios video_;
    ConsoleDevice console_;
    Dos dos_;
    std::unique_ptr<Coprocessor> fpu_;
    ScreenHistory screens_;
    Observer* observer_ = nullptr;

    bool interrupts_enabled_ = true;
    bool in_timer_service_ = false;
    bool display_changed_ = true;  // since the screen was last looked at  // the interrupt
                                   // controller holds further ticks
    size_t next_timed_key_ = 0;
    // Keyboard polls that found nothing: all of them, and those in a row with
    // no other request of the program between them.
    static constexpr uint64_t POLLS_WITH_NOTHING_ELSE = 2 * CLOCKS_PER_TICK / CLOCKS_PER_EMPTY_POLL;
    uint64_t empty_polls_ = 0;
    uint64_t poll_streak_ = 0;
    unsigned bells_ = 0;
    unsigned keys_dropped_ = 0;
    std::vector<DroppedKeys> dropped_script_keys_;  // at most one entry a key of the script
    std::map<void (*)(), pc::FarPointer> handlers_;
};

}  // namespace sim
