// HARNESS.EXE: runs COPTEST.EXE inside DOSBox as a child process, once for
// each child of the run script, and writes down what it saw.
//
// It reads the run script (RUN.BIN) and sets timer channel 0 to the script's
// rate. For each child it sets the video mode and page the script names,
// hooks int 08h, 10h and 16h, starts the child with the script's command tail
// (DOS function 4Bh) and collects its return code (4Dh). While the child runs,
// the hooks
//   - press the scripted keys by putting them into the BIOS keyboard buffer at
//     the point of the child's own progress that the script names, so that the
//     BIOS serves them to the child like typed keys;
//   - take a snapshot of the text screen, the cursor and the video mode when
//     the child asks for a mode set after it has written to the screen, when
//     it asks for a key while none is waiting, and on the ticks while its own
//     tick handler is in place, each time only if the screen changed;
//   - stop the child after the script's number of timer ticks.
// Afterwards it records the video mode and page, the whole interrupt vector
// table, port 61h and the coprocessor's environment next to their values from
// before the child, and appends the report and the snapshots to SEEN.BIN. At
// the end timer channel 0 gets the BIOS's rate back.
//
// Nothing here calls DOS or the BIOS from a hook: the hooks only read and
// write memory.
#include <stddef.h>

#include "emulators/dosbox/harness_protocol.h"
#include "pc/pc.h"

using harness::ChildScript;
using harness::Progress;
using harness::Report;
using harness::Screen;
using harness::ScriptHeader;
using harness::Snapshot;

extern "C" {
// harness_hooks.cpp
void timer_hook();
void video_hook();
void keyboard_hook();
void stop_child();
extern uint16_t previous_timer_vector[2];
extern uint16_t previous_video_vector[2];
extern uint16_t previous_keyboard_vector[2];

// Where each hook entry left the child's stack.
uint16_t hook_saved_ss = 0;
uint32_t hook_saved_esp = 0;

__attribute__((regparm(1))) void harness_on_timer(uint16_t ax);
__attribute__((regparm(1))) void harness_on_video(uint16_t ax);
__attribute__((regparm(1))) void harness_on_keyboard(uint16_t ax);
}

namespace {

// The hook entries push the flags, four segment registers and the eight
// general registers (PUSHAD) on top of the interrupt frame.
constexpr uint16_t HOOK_FRAME_OFFSET = 2 + 4 * 2 + 8 * 4;

constexpr uint16_t BIOS_DATA = 0x0040;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;
constexpr uint16_t BDA_COLUMNS = 0x4A;
constexpr uint16_t BDA_PAGE_START = 0x4E;
constexpr uint16_t BDA_CURSOR_POSITIONS = 0x50;
constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;
constexpr uint16_t BDA_KEYBOARD_HEAD = 0x1A;
constexpr uint16_t BDA_KEYBOARD_TAIL = 0x1C;
constexpr uint16_t BDA_KEYBOARD_START = 0x80;
constexpr uint16_t BDA_KEYBOARD_END = 0x82;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONOCHROME_TEXT_SEGMENT = 0xB000;
constexpr uint8_t MONOCHROME_TEXT_MODE = 7;

constexpr uint8_t TIMER_INTERRUPT = 0x08;
constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
constexpr uint8_t TICK_INTERRUPT = 0x1C;
constexpr uint8_t DOS_INTERRUPT = 0x21;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint16_t TIMER_0_PORT = 0x40;
constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
constexpr uint8_t TIMER_0_SQUARE_WAVE = 0x36;  // channel 0, low then high byte, mode 3

// A child that restarts its test twenty times shows about three screens for
// each run of the test.
constexpr unsigned SNAPSHOT_SLOTS = 96;
constexpr uint16_t SNAPSHOT_PARAGRAPHS = (sizeof(Snapshot) + 15) / 16;

ScriptHeader header;
ChildScript children[harness::MAX_CHILDREN];
const ChildScript* child = nullptr;  // the one running
Report report;
Progress progress;
uint8_t child_running = 0;
uint8_t child_stopped = 0;
// STOP_AT_KEY_WAIT_IN_VAIN: the child asked for a key in vain since this tick;
// it was stopped for that.
uint8_t waiting_in_vain = 0;
uint16_t in_vain_since = 0;
uint8_t waited_in_vain = 0;
uint8_t cleared_pending = 0;  // SNAPSHOT_CLEARED_SCREENS: a mode set came since
uint8_t fresh_output = 0;
uint8_t next_key = 0;
harness::Vector tick_vector_before = {};

// The last screen taken, to see whether the next one differs.
Screen last_screen;
uint8_t have_last_screen = 0;
uint16_t snapshot_segment = 0;  // SNAPSHOT_SLOTS records of SNAPSHOT_PARAGRAPHS each
Snapshot staging;               // one record on its way between memory and the file
uint8_t coprocessor_image[94];  // FNSAVE's real-mode image

// ------------------------------------------------------------ memory

// Copies `words` words from segment:offset into the data segment.
void copy_in(uint16_t segment, uint16_t offset, void* target, uint16_t words) {
    uint32_t source = offset;
    asm volatile("movw %w3, %%fs\n\trep movsw %%fs:(%%si), %%es:(%%di)"
                 : "+S"(source), "+D"(target), "+c"(words)
                 : "r"(segment)
                 : "memory");
}

// Copies `words` words from the data segment to segment:0.
void copy_out(const void* source, uint16_t segment, uint16_t words) {
    uint32_t target = 0;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsw\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(words)
                 : "r"(segment)
                 : "memory");
}

// True when `words` words at segment:offset equal those at `near`.
bool far_equal(uint16_t segment, uint16_t offset, const void* near, uint16_t words) {
    uint32_t source = offset;
    bool equal;
    asm volatile("movw %w4, %%fs\n\ttestw %%cx, %%cx\n\trepe cmpsw %%es:(%%di), %%fs:(%%si)"
                 : "+S"(source), "+D"(near), "+c"(words), "=@ccz"(equal)
                 : "r"(segment)
                 : "memory");
    return equal;
}

// Clears `words` words in the data segment.
void clear(void* target, uint16_t words) {
    asm volatile("rep stosw" : "+D"(target), "+c"(words) : "a"(uint16_t{0}) : "memory");
}

harness::Vector vector_of(uint8_t number) {
    const uint16_t slot = static_cast<uint16_t>(number * 4);
    return {pc::read_word(0, slot), pc::read_word(0, static_cast<uint16_t>(slot + 2))};
}

bool same_vector(harness::Vector a, harness::Vector b) {
    return a.offset == b.offset && a.segment == b.segment;
}

void write_code_word(uint16_t* variable, uint16_t value) {
    asm volatile("movw %1, %%cs:%0" : "=m"(*variable) : "ri"(value));
}

// Points `number` at `hook` and keeps the vector it held in `previous`, in the
// code segment where the hook entry jumps through it.
void install(uint8_t number, void (*hook)(), uint16_t* previous) {
    const harness::Vector old = vector_of(number);
    write_code_word(&previous[0], old.offset);
    write_code_word(&previous[1], old.segment);
    const pc::FarPointer entry = pc::handler_address(hook);
    const uint16_t slot = static_cast<uint16_t>(number * 4);
    pc::write_word(0, slot, entry.offset);
    pc::write_word(0, static_cast<uint16_t>(slot + 2), entry.segment);
}

uint16_t read_code_word(const uint16_t* variable) {
    uint16_t value;
    asm volatile("movw %%cs:%1, %0" : "=r"(value) : "m"(*variable));
    return value;
}

void uninstall(uint8_t number, const uint16_t* previous) {
    const uint16_t slot = static_cast<uint16_t>(number * 4);
    pc::write_word(0, slot, read_code_word(&previous[0]));
    pc::write_word(0, static_cast<uint16_t>(slot + 2), read_code_word(&previous[1]));
}

// ------------------------------------------------------------ snapshots

// Takes a snapshot; a key wait or a tick that finds the screen as the last
// snapshot showed it adds nothing.
void take_snapshot(uint8_t reason) {
    Screen& now = staging.screen;
    now.video_mode = pc::read_byte(BIOS_DATA, BDA_VIDEO_MODE);
    now.page = pc::read_byte(BIOS_DATA, BDA_ACTIVE_PAGE);
    const uint16_t cursor =
        pc::read_word(BIOS_DATA, static_cast<uint16_t>(BDA_CURSOR_POSITIONS + 2 * (now.page & 7)));
    now.cursor_column = static_cast<uint8_t>(cursor);
    now.cursor_row = static_cast<uint8_t>(cursor >> 8);
    now.cursor_shape = pc::read_word(BIOS_DATA, BDA_CURSOR_SHAPE);
    const uint16_t start = pc::read_word(BIOS_DATA, BDA_PAGE_START);

    if (reason != harness::ON_MODE_SET && have_last_screen &&
        now.video_mode == last_screen.video_mode && now.page == last_screen.page &&
        now.cursor_column == last_screen.cursor_column &&
        now.cursor_row == last_screen.cursor_row && now.cursor_shape == last_screen.cursor_shape &&
        far_equal(COLOUR_TEXT_SEGMENT, start, last_screen.cells, harness::SCREEN_BYTES / 2)) {
        return;
    }
    copy_in(COLOUR_TEXT_SEGMENT, start, now.cells, harness::SCREEN_BYTES / 2);
    last_screen = now;
    have_last_screen = 1;

    if (report.snapshot_count >= SNAPSHOT_SLOTS) {
        if (report.snapshots_lost != 0xFF) {
            ++report.snapshots_lost;
        }
        return;
    }
    staging.reason = reason;
    staging.progress = progress;
    copy_out(&staging,
             static_cast<uint16_t>(snapshot_segment + report.snapshot_count * SNAPSHOT_PARAGRAPHS),
             sizeof(Snapshot) / 2);
    ++report.snapshot_count;
}

// The screen the last mode set left, once the child calls again or ends.
void take_pending_cleared_screen() {
    if (cleared_pending) {
        cleared_pending = 0;
        take_snapshot(harness::ON_CLEARED);
    }
}

// ------------------------------------------------------------ keyboard

bool keyboard_buffer_empty() {
    return pc::read_word(BIOS_DATA, BDA_KEYBOARD_HEAD) ==
           pc::read_word(BIOS_DATA, BDA_KEYBOARD_TAIL);
}

void empty_keyboard_buffer() {
    pc::write_word(BIOS_DATA, BDA_KEYBOARD_HEAD, pc::read_word(BIOS_DATA, BDA_KEYBOARD_TAIL));
}

// Puts one keystroke at the tail of the BIOS ring, as the keyboard interrupt
// would; a full ring drops it.
void press(uint8_t character, uint8_t scan) {
    const uint16_t tail = pc::read_word(BIOS_DATA, BDA_KEYBOARD_TAIL);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= pc::read_word(BIOS_DATA, BDA_KEYBOARD_END)) {
        next = pc::read_word(BIOS_DATA, BDA_KEYBOARD_START);
    }
    if (next == pc::read_word(BIOS_DATA, BDA_KEYBOARD_HEAD)) {
        ++report.keys_dropped;
        return;
    }
    pc::write_word(BIOS_DATA, tail, static_cast<uint16_t>(scan << 8 | character));
    pc::write_word(BIOS_DATA, BDA_KEYBOARD_TAIL, next);
}

void press_due_keys() {
    while (next_key < child->key_count) {
        const harness::ScriptedKey& key = child->keys[next_key];
        const uint16_t reached =
            key.trigger == harness::ON_STATUS_REQUEST ? progress.status_requests
            : key.trigger == harness::ON_READ_REQUEST ? progress.read_requests
                                                      : progress.idle_status_requests;
        if (reached < key.request) {
            return;
        }
        press(key.character, key.scan);
        ++next_key;
        ++report.keys_released;
    }
}

uint8_t keys_in_buffer() {
    const uint16_t head = pc::read_word(BIOS_DATA, BDA_KEYBOARD_HEAD);
    const uint16_t tail = pc::read_word(BIOS_DATA, BDA_KEYBOARD_TAIL);
    const uint16_t size = static_cast<uint16_t>(pc::read_word(BIOS_DATA, BDA_KEYBOARD_END) -
                                                pc::read_word(BIOS_DATA, BDA_KEYBOARD_START));
    return static_cast<uint8_t>(((tail + size - head) % size) / 2);
}

// ------------------------------------------------------------ DOS

uint16_t dos(pc::Registers& regs) {
    pc::call_interrupt(DOS_INTERRUPT, regs);
    return regs.ax;
}

uint16_t near_address(const void* variable) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(variable));
}

// Reads `size` bytes from the open file; true when all of them came.
bool read_exactly(uint16_t handle, void* target, uint16_t size) {
    pc::Registers regs;
    regs.ax = 0x3F00;
    regs.bx = handle;
    regs.cx = size;
    regs.dx = near_address(target);
    const uint16_t got = dos(regs);
    return !regs.carry() && got == size;
}

void write_all(uint16_t handle, const void* source, uint16_t size) {
    pc::Registers regs;
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = size;
    regs.dx = near_address(source);
    dos(regs);
}

void close_file(uint16_t handle) {
    pc::Registers regs;
    regs.ax = 0x3E00;
    regs.bx = handle;
    dos(regs);
}

bool read_script() {
    pc::Registers regs;
    regs.ax = 0x3D00;  // open, read only
    regs.dx = near_address(harness::SCRIPT_FILE);
    const uint16_t handle = dos(regs);
    if (regs.carry()) {
        return false;
    }
    bool read = read_exactly(handle, &header, sizeof header);
    for (unsigned i = 0; i < 4; ++i) {
        read = read && header.magic[i] == harness::SCRIPT_MAGIC[i];
    }
    read = read && header.child_count >= 1 && header.child_count <= harness::MAX_CHILDREN;
    for (uint8_t i = 0; read && i < header.child_count; ++i) {
        read = read_exactly(handle, &children[i], sizeof(ChildScript)) &&
               children[i].tail_length <= harness::MAX_TAIL &&
               children[i].key_count <= harness::MAX_KEYS;
    }
    close_file(handle);
    return read;
}

bool allocate_snapshots() {
    pc::Registers regs;
    regs.ax = 0x4800;
    regs.bx = SNAPSHOT_SLOTS * SNAPSHOT_PARAGRAPHS;
    snapshot_segment = dos(regs);
    return !regs.carry();
}

// ------------------------------------------------------------ machine state

// FNSAVE leaves the coprocessor initialised; FRSTOR puts the state back.
void read_coprocessor(harness::CoprocessorState& state) {
    asm volatile("fnsaves %0\n\tfwait" : "=m"(coprocessor_image));
    uint8_t* target = reinterpret_cast<uint8_t*>(&state);
    for (unsigned i = 0; i < sizeof state; ++i) {
        target[i] = coprocessor_image[i];
    }
    asm volatile("frstors %0" : : "m"(coprocessor_image));
}

// The characters on the active page of a text mode.
uint16_t characters_shown(uint8_t mode) {
    const uint16_t segment =
        mode == MONOCHROME_TEXT_MODE ? MONOCHROME_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
    const uint16_t start = pc::read_word(BIOS_DATA, BDA_PAGE_START);
    const uint16_t cells =
        static_cast<uint16_t>(pc::read_word(BIOS_DATA, BDA_COLUMNS) * harness::SCREEN_ROWS);
    uint16_t shown = 0;
    for (uint16_t i = 0; i < cells; ++i) {
        const uint8_t character = pc::read_byte(segment, static_cast<uint16_t>(start + 2 * i));
        shown = static_cast<uint16_t>(shown + (character != ' ' && character != 0));
    }
    return shown;
}

// The video mode and page, the screen, port 61h, the vector table and the
// coprocessor.
void read_machine_state(harness::MachineState& state) {
    copy_in(0, 0, state.vectors, sizeof state.vectors / 2);
    state.timer_vector = state.vectors[TIMER_INTERRUPT];
    state.tick_vector = state.vectors[TICK_INTERRUPT];
    state.speaker_port = pc::in_byte(SPEAKER_PORT);
    read_coprocessor(state.coprocessor);
    pc::Registers regs;
    regs.ax = 0x0F00;
    pc::call_interrupt(VIDEO_INTERRUPT, regs);
    state.video_mode = regs.al();
    state.page = regs.bh();
    state.characters_shown = characters_shown(state.video_mode);
}

void set_timer_divisor(uint16_t divisor) {
    pc::disable_interrupts();
    pc::out_byte(TIMER_CONTROL_PORT, TIMER_0_SQUARE_WAVE);
    pc::out_byte(TIMER_0_PORT, static_cast<uint8_t>(divisor));
    pc::out_byte(TIMER_0_PORT, static_cast<uint8_t>(divisor >> 8));
    pc::enable_interrupts();
}

void set_start_screen(uint8_t mode, uint8_t page) {
    pc::Registers regs;
    regs.ax = mode;  // AH = 00h
    pc::call_interrupt(VIDEO_INTERRUPT, regs);
    regs = {};
    regs.ax = static_cast<uint16_t>(0x0500 | page);
    pc::call_interrupt(VIDEO_INTERRUPT, regs);
}

// ------------------------------------------------------------ the child

struct __attribute__((packed)) ExecBlock {
    uint16_t environment;  // 0: a copy of ours
    uint16_t tail_offset;
    uint16_t tail_segment;
    uint16_t fcb1_offset;
    uint16_t fcb1_segment;
    uint16_t fcb2_offset;
    uint16_t fcb2_segment;
};

uint8_t tail[1 + harness::MAX_TAIL + 1];  // length, text, carriage return
ExecBlock exec_block;

uint16_t data_segment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=rm"(segment));
    return segment;
}

void run_child(uint8_t index) {
    child = &children[index];
    clear(&report, sizeof report / 2);
    report.child_index = index;
    progress = {};
    child_stopped = 0;
    waiting_in_vain = 0;
    waited_in_vain = 0;
    cleared_pending = 0;
    fresh_output = 0;
    next_key = 0;
    have_last_screen = 0;

    tail[0] = child->tail_length;
    for (uint8_t i = 0; i < child->tail_length; ++i) {
        tail[1 + i] = static_cast<uint8_t>(child->tail[i]);
    }
    tail[1 + child->tail_length] = 0x0D;

    pc::Registers regs;
    regs.ax = 0x5100;
    dos(regs);
    const uint16_t psp = regs.bx;
    exec_block.environment = 0;
    exec_block.tail_offset = near_address(tail);
    exec_block.tail_segment = data_segment();
    exec_block.fcb1_offset = 0x5C;
    exec_block.fcb1_segment = psp;
    exec_block.fcb2_offset = 0x6C;
    exec_block.fcb2_segment = psp;

    // What the child will find in the ROM, for the report.
    report.rom_model_byte = pc::read_byte(0xF000, 0xFFFE);
    for (uint16_t i = 0; i < 14; ++i) {
        report.rom_signature[i] = pc::read_byte(0xFDFF, i);
    }
    report.rom_model_code = pc::read_byte(0xFDFF, 0x000E);

    set_start_screen(child->start_video_mode, child->start_video_page);
    asm volatile("fninit");

    pc::disable_interrupts();
    install(TIMER_INTERRUPT, &timer_hook, previous_timer_vector);
    install(VIDEO_INTERRUPT, &video_hook, previous_video_vector);
    install(KEYBOARD_INTERRUPT, &keyboard_hook, previous_keyboard_vector);
    pc::enable_interrupts();

    read_machine_state(report.before);
    tick_vector_before = report.before.tick_vector;
    // Keys left over from the child before are not this child's; those
    // typed ahead of this one go in now.
    pc::disable_interrupts();
    empty_keyboard_buffer();
    press_due_keys();
    child_running = 1;
    pc::enable_interrupts();

    regs = {};
    regs.ax = 0x4B00;
    regs.dx = near_address(harness::CHILD_PROGRAM);
    regs.bx = near_address(&exec_block);
    dos(regs);
    const bool started = !regs.carry();
    const uint16_t error = regs.ax;

    pc::disable_interrupts();
    take_pending_cleared_screen();
    child_running = 0;
    report.keys_left = keys_in_buffer();
    report.progress = progress;
    read_machine_state(report.after);
    pc::enable_interrupts();

    if (!started) {
        report.outcome = harness::EXEC_FAILED;
        report.exec_error = error;
    } else {
        regs = {};
        regs.ax = 0x4D00;
        dos(regs);
        report.return_code = regs.al();
        report.termination_type = regs.ah();
        report.outcome = !child_stopped   ? harness::CHILD_ENDED
                         : waited_in_vain ? harness::CHILD_WAITED_IN_VAIN
                                          : harness::CHILD_STOPPED;
    }

    pc::disable_interrupts();
    uninstall(KEYBOARD_INTERRUPT, previous_keyboard_vector);
    uninstall(VIDEO_INTERRUPT, previous_video_vector);
    uninstall(TIMER_INTERRUPT, previous_timer_vector);
    // A child that was stopped may have left its tick handler and the speaker
    // on; DOSBox and the children after it must go on running.
    const uint16_t tick_slot = TICK_INTERRUPT * 4;
    pc::write_word(0, tick_slot, tick_vector_before.offset);
    pc::write_word(0, tick_slot + 2, tick_vector_before.segment);
    pc::out_byte(SPEAKER_PORT, report.before.speaker_port);
    pc::enable_interrupts();
}

// ------------------------------------------------------------ the report

void set_magic() {
    for (unsigned i = 0; i < 4; ++i) {
        report.magic[i] = harness::REPORT_MAGIC[i];
    }
}

bool create_report_file() {
    pc::Registers regs;
    regs.ax = 0x3C00;
    regs.dx = near_address(harness::REPORT_FILE);
    const uint16_t handle = dos(regs);
    if (regs.carry()) {
        return false;
    }
    close_file(handle);
    return true;
}

// Appends the report and the snapshots of the child that just ran.
void append_report() {
    set_magic();
    pc::Registers regs;
    regs.ax = 0x3D01;  // open, write only
    regs.dx = near_address(harness::REPORT_FILE);
    const uint16_t handle = dos(regs);
    if (regs.carry()) {
        return;
    }
    regs = {};
    regs.ax = 0x4202;  // to the end
    regs.bx = handle;
    dos(regs);
    write_all(handle, &report, sizeof(Report));
    for (uint8_t i = 0; i < report.snapshot_count; ++i) {
        copy_in(static_cast<uint16_t>(snapshot_segment + i * SNAPSHOT_PARAGRAPHS), 0, &staging,
                sizeof(Snapshot) / 2);
        write_all(handle, &staging, sizeof(Snapshot));
    }
    close_file(handle);
}

[[noreturn]] void exit_harness() {
    pc::Registers regs;
    regs.ax = 0x4C00;
    dos(regs);
    for (;;) {
    }
}

}  // namespace

static_assert(sizeof(Snapshot) % 2 == 0);
static_assert(sizeof(Report) % 2 == 0);
static_assert(sizeof(harness::CoprocessorState) == 14);

// ------------------------------------------------------------ hooks

void harness_on_timer(uint16_t) {
    if (!child_running) {
        return;
    }
    ++progress.ticks;
    if (!same_vector(vector_of(TICK_INTERRUPT), tick_vector_before)) {
        take_snapshot(harness::ON_TICK);
    }
    const bool in_vain =
        waiting_in_vain && progress.ticks - in_vain_since >= harness::KEY_WAIT_IN_VAIN_TICKS;
    if (child_stopped || (progress.ticks < child->tick_limit && !in_vain)) {
        return;
    }
    // Stop the child by sending its interrupt frame to stop_child, unless the
    // tick came while the harness itself was running.
    const uint16_t frame = static_cast<uint16_t>(hook_saved_esp + HOOK_FRAME_OFFSET);
    const pc::FarPointer stop = pc::handler_address(&stop_child);
    if (pc::read_word(hook_saved_ss, static_cast<uint16_t>(frame + 2)) == stop.segment) {
        return;
    }
    pc::write_word(hook_saved_ss, frame, stop.offset);
    pc::write_word(hook_saved_ss, static_cast<uint16_t>(frame + 2), stop.segment);
    child_stopped = 1;
    waited_in_vain = progress.ticks < child->tick_limit;
}

void harness_on_video(uint16_t ax) {
    if (!child_running) {
        return;
    }
    take_pending_cleared_screen();
    switch (ax >> 8) {
        case 0x00:
            if (fresh_output) {
                take_snapshot(harness::ON_MODE_SET);
            }
            fresh_output = 0;
            ++progress.mode_sets;
            cleared_pending = (child->flags & harness::SNAPSHOT_CLEARED_SCREENS) != 0;
            break;
        case 0x07:
            ++progress.window_clears;
            fresh_output = 1;
            // What is drawn after a clear is seen again, even where it
            // repeats the screen before the clear.
            have_last_screen = 0;
            break;
        case 0x06:
        case 0x09:
        case 0x0A:
        case 0x0E:
        case 0x13:
            fresh_output = 1;
            break;
        default:
            break;
    }
}

void harness_on_keyboard(uint16_t ax) {
    if (!child_running) {
        return;
    }
    take_pending_cleared_screen();
    const uint8_t function = static_cast<uint8_t>(ax >> 8);
    if (function == 0x01 || function == 0x11) {
        ++progress.status_requests;
        if (keyboard_buffer_empty()) {
            ++progress.idle_status_requests;
        }
    } else if (function == 0x00 || function == 0x10) {
        ++progress.read_requests;
    } else {
        return;
    }
    press_due_keys();
    // A key pressed at this very request means the child does not wait.
    if (keyboard_buffer_empty()) {
        take_snapshot(harness::ON_KEY_WAIT);
        if ((child->flags & harness::STOP_AT_KEY_WAIT_IN_VAIN) != 0 &&
            next_key >= child->key_count && !waiting_in_vain) {
            waiting_in_vain = 1;
            in_vain_since = progress.ticks;
        }
    }
}

[[noreturn]] void program_entry() {
    if (!create_report_file()) {
        exit_harness();
    }
    if (!read_script()) {
        report.outcome = harness::SCRIPT_UNREADABLE;
        append_report();
    } else if (!allocate_snapshots()) {
        report.outcome = harness::NO_MEMORY;
        append_report();
    } else {
        set_timer_divisor(header.timer_divisor);
        for (uint8_t i = 0; i < header.child_count; ++i) {
            run_child(i);
            append_report();
        }
        set_timer_divisor(0);
    }
    exit_harness();
}
