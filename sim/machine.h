// The simulated PC: a board of small parts behind the interface of src/pc/pc.h.
//
// One Machine at a time is "the machine" that pc.h talks to: the one built
// last. An older one that is still alive keeps what it recorded, for
// inspection, but the program no longer reaches it. Constructing one
// is loading the program on a freshly booted PC: the program's static data is
// put back to its load image, the BIOS data area, the interrupt vector table,
// the ROM areas of the profile, DOS with its PSP and command tail, the video
// service, the keyboard, the timer, the speaker and the coprocessor are all set
// up from the MachineConfig.
//
// Time is virtual and counted in input clocks of the interval timer
// (1,193,182 Hz); a timer tick is 65536 clocks. Time moves only when the
// program waits: a busy-wait pass (pc::spin_pause), a keyboard status poll
// that finds nothing, or a blocking read with nothing to read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/pc.h"
#include "sim/coprocessor.h"

namespace sim {

constexpr uint32_t PIT_INPUT_HZ = 1193182;
constexpr uint64_t CLOCKS_PER_TICK = 65536;
// The last tick whose clock count fits the 64 bits that keep virtual time
// (about 490,000 years of PC time).
constexpr uint64_t MAX_TICK = UINT64_MAX / CLOCKS_PER_TICK;
// A keyboard status poll that finds no key costs this much virtual time.
constexpr uint64_t CLOCKS_PER_EMPTY_POLL = CLOCKS_PER_TICK / 32;

// ---------------------------------------------------------------- profiles

// What the ROM and the board say about the machine's model.
struct RomSettings {
    uint8_t model_byte = 0xFC;      // F000:FFFE
    bool signature_matches = true;  // FDFF:0000 holds "  nnuummbbeerr" or another text
    uint8_t model_code = 0x74;      // FDFF:000E
    bool pattern_memory = false;    // RAM behind port 04C0h at B9FF:000C
    // A fitted pattern memory whose cell (0..3) has data bit 0 stuck: it reads
    // back what was written with that bit flipped.
    std::optional<uint8_t> pattern_memory_bad_cell;
};

struct Profile {
    std::string name;         // "veltra", ..., "moltrix-386", "unknown"
    std::string description;  // one line for --list-machines
    RomSettings rom;
};

const std::vector<Profile>& profiles();
const Profile* find_profile(std::string_view name);
constexpr std::string_view DEFAULT_PROFILE = "moltrix-386";

// The coprocessor and its models: sim/coprocessor.h.

// ---------------------------------------------------------------- keyboard

struct Key {
    uint8_t character = 0;  // AL of int 16h
    uint8_t scan = 0;       // AH of int 16h
    bool operator==(const Key&) const = default;
};

struct TimedKey {
    uint64_t tick = 0;  // pressed when the tick count of the run reaches this
    Key key;
};

struct KeyScript {
    std::vector<Key> typed_ahead;  // in the BIOS buffer before the program starts
    std::vector<TimedKey> timed;   // in tick order
};

// Items separated by spaces: a printable character (that key with its US
// scan code), F1..F12, ENTER, ESC, SPACE, 0xNN (character NN, scan code 0),
// and @N (the keys after it are pressed at tick N). Returns nothing and sets
// `error` on a bad item.
std::optional<KeyScript> parse_key_script(std::string_view text, std::string& error);

// Keys of the script that found the BIOS buffer full at one tick.
struct DroppedKeys {
    uint64_t tick = 0;
    unsigned count = 0;
    bool operator==(const DroppedKeys&) const = default;
};

// ---------------------------------------------------------------- screen

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    uint8_t columns = 80;
    uint8_t rows = 25;
    uint8_t mode = 3;         // the BIOS video mode shown in, bit 7 cleared
    std::vector<Cell> cells;  // row by row
    uint8_t cursor_column = 0;
    uint8_t cursor_row = 0;
    bool cursor_visible = true;

    const Cell& at(unsigned column, unsigned row) const { return cells[row * columns + column]; }
    // Row `row` as UTF-8 (code page 437 glyphs), trailing spaces removed.
    std::string row_text(unsigned row) const;
    // All rows, one line each, as row_text gives them.
    std::string text() const;
    bool operator==(const Screen&) const = default;
};

// The Unicode character of a code page 437 byte, as UTF-8; control codes map
// to their CP437 glyphs (01h is U+263A and so on), 00h to a space.
std::string cp437_to_utf8(uint8_t code);
char32_t cp437_to_unicode(uint8_t code);

struct SeenScreen {
    uint64_t tick = 0;  // tick count of the run when it appeared
    Screen screen;
};

// ---------------------------------------------------------------- trace

struct InterruptCall {
    uint8_t vector = 0;
    pc::Registers in;
    pc::Registers out;
    bool far_call = false;  // made through pc::call_far_as_interrupt
};
struct PortWrite {
    uint16_t port = 0;
    uint8_t value = 0;
};
struct PortRead {
    uint16_t port = 0;
    uint8_t value = 0;
};
// One for every pc::disable_interrupts, pc::enable_interrupts and
// pc::restore_flags the program makes, with the state it leaves, also when the
// state does not change (a CLI with interrupts already off is still a CLI).
// The processor's own changes (entering a handler, IRET) are not recorded.
struct InterruptFlagChange {
    bool enabled = false;
};
struct FpuInstruction {
    FpuOp op = FpuOp::FNINIT;
};
struct TickDelivered {
    uint64_t tick = 0;
    pc::FarPointer handler;  // the int 1Ch vector it went to
};
// A service call returns the registers it was given, changed only where the
// service gives a result; in `flags` it changes only the carry and zero flags
// that the service reports, so a call to an address without code or a bare
// IRET returns `in` unchanged.

// A call the simulated BIOS or DOS does not provide, or an interrupt or far
// call whose address holds no simulated code.
struct Unsupported {
    std::string what;
};

using TraceEvent = std::variant<InterruptCall, PortWrite, PortRead, InterruptFlagChange,
                                FpuInstruction, TickDelivered, Unsupported>;

// ---------------------------------------------------------------- speaker

// The speaker sounds while port 61h has bits 0 and 1 set and timer channel 2
// runs in mode 3 with a loaded divisor.
struct SpeakerChange {
    uint64_t clock = 0;
    bool sounding = false;
    uint16_t divisor = 0;  // meaningful while sounding
    bool operator==(const SpeakerChange&) const = default;
};

struct Tone {
    uint16_t divisor = 0;
    double frequency = 0;  // PIT_INPUT_HZ / divisor
    uint64_t start_clock = 0;
    uint64_t end_clock = 0;
    double ticks() const { return double(end_clock - start_clock) / CLOCKS_PER_TICK; }
};

// ---------------------------------------------------------------- machine

struct MachineConfig {
    RomSettings rom;         // default: the moltrix-386 profile
    bool video_bios = true;  // false: int 10h leads to a bare IRET
    std::string fpu = default_fpu_model();
    std::string command_tail;            // as DOS stores it, leading space included
    std::optional<uint8_t> tail_length;  // overrides the length byte at PSP:0080
    KeyScript keys;
    uint8_t start_video_mode = 3;  // mode and page found when the program starts
    uint8_t start_video_page = 0;
    uint64_t max_ticks = 4000;  // a run that reaches this tick count ends
    // Whether the machine keeps what grows with the length of a run for
    // inspection afterwards: the trace, every distinct screen and every
    // speaker change. Tests keep it; the Linux program, which may sit at a
    // prompt for days, listens as the run goes (Machine::set_listener) instead.
    bool keep_history = true;
};

enum class Ending {
    Exited,         // DOS function 4Ch
    KeyNeverComes,  // a blocking read with no key left in the script
    TickLimit,      // max_ticks reached
    Hung,           // a busy-wait with interrupts disabled, which would never end
    Returned,       // the program entry returned instead of ending through DOS
};

struct RunResult {
    Ending ending = Ending::Exited;
    uint8_t return_code = 0;  // AL of function 4Ch
    std::string message;      // one line, for an ending other than Exited
};

// Thrown through the program when a run ends; Machine::run_program catches it.
// A test that calls the system directly sees it as an exception.
struct ProgramEnded {
    RunResult result;
};

// Lets the Linux program pace and feed a run (terminal view, audio).
class Observer {
  public:
    virtual ~Observer() = default;
    // Virtual time has moved on (after ticks were delivered).
    virtual void time_advanced(class Machine&) {}
    // A blocking read found no key and the script has none left. Press a key
    // (Machine::press_key) and return true, or return false to end the run.
    virtual bool key_needed(class Machine&) { return false; }
};

// Told of what a run shows and plays as it happens, whether or not the
// machine keeps it.
class RunListener {
  public:
    virtual ~RunListener() = default;
    // A screen the operator can tell from the one before appeared.
    virtual void screen_seen(const SeenScreen&) {}
    virtual void speaker_changed(const SpeakerChange&) {}
};

class Motherboard;

class Machine {
  public:
    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Calls `entry` (the program entry) and returns when the run ends.
    RunResult run_program(void (*entry)());

    const MachineConfig& config() const;

    // Physical memory, bypassing the ROM's write protection.
    uint8_t read_physical(uint32_t address) const;
    void write_physical(uint32_t address, uint8_t value);
    pc::FarPointer vector(uint8_t number) const;
    uint16_t psp_segment() const;

    // Trace of everything the program asked of the machine, in order.
    const std::vector<TraceEvent>& trace() const;
    void clear_trace();
    std::vector<InterruptCall> interrupt_calls() const;  // just those
    std::vector<PortWrite> port_writes() const;

    // Screen.
    Screen visible_screen() const;  // the active page, or the console device
    Screen page_screen(uint8_t page) const;
    const std::vector<SeenScreen>& seen_screens() const;  // distinct, in order
    // The screen as the operator last saw it: as it stood when the last mode
    // set after fresh output began (shut-down restoring the video mode), or
    // the visible screen if no mode set followed any output.
    Screen last_seen_screen() const;
    uint8_t video_mode() const;  // as service 0Fh reports it
    uint8_t active_page() const;
    uint16_t cursor_shape() const;
    // Bytes the console device received (int 29h and DOS output).
    const std::string& console_output() const;

    // Time.
    uint64_t clocks() const;
    uint64_t ticks() const;
    bool interrupts_enabled() const;

    // Keyboard: put a key into the BIOS buffer now (dropped when full).
    void press_key(Key key);
    unsigned keys_in_buffer() const;
    // Whether DOS still holds input for the next read: a key in the buffer or
    // the scan code of a key whose 00h was read through DOS.
    bool dos_input_waiting() const;

    Coprocessor& coprocessor();
    // Swaps the coprocessor while the machine runs (one that fails or vanishes).
    void set_coprocessor(std::unique_ptr<Coprocessor> coprocessor);

    const std::vector<SpeakerChange>& speaker_changes() const;
    std::vector<Tone> tones() const;
    uint8_t speaker_port() const;  // port 61h

    void set_observer(Observer* observer);
    void set_listener(RunListener* listener);

    // Additions beyond the first interface.
    // Times the bell sounded (BEL through the BIOS teletype or the console
    // device); the BIOS beep is not timed, so it shows here, not in tones().
    unsigned bell_count() const;
    // Keys that found the BIOS buffer full and were lost.
    unsigned keys_dropped() const;
    // Those of them that came from the key script, by the tick they were due.
    const std::vector<DroppedKeys>& dropped_script_keys() const;
    // The parts of the board, for the pc.h functions and for tests that need
    // to reach one part directly.
    Motherboard& motherboard();

  private:
    struct Board;
    std::unique_ptr<Board> board_;
};

// The machine that pc.h talks to, or nullptr.
Machine* current_machine();

}  // namespace sim
