// The two files through which the host-side runner and the DOS-side harness
// talk: the run script the runner writes (RUN.BIN) and the report the harness
// writes back (SEEN.BIN), both in the folder that DOSBox mounts as C:.
//
// One DOSBox launch runs several children, one after the other: the script is
// a header and one ChildScript per child; the report is, for each child that
// ran, one Report followed by its Snapshot records. The harness appends each
// child's records as soon as that child has ended, so a launch that breaks
// down part of the way still tells what the children before ran into.
//
// Both sides are built by the same compiler for little-endian x86 (the harness
// with -m16, the runner for the host), so the packed records below have one
// layout on both. Freestanding: nothing but <stdint.h>.
#pragma once

#include <stdint.h>

namespace harness {

constexpr char SCRIPT_FILE[] = "RUN.BIN";
constexpr char REPORT_FILE[] = "SEEN.BIN";
constexpr char CHILD_PROGRAM[] = "COPTEST.EXE";

constexpr uint8_t SCRIPT_MAGIC[4] = {'C', 'T', 'S', '2'};
constexpr uint8_t REPORT_MAGIC[4] = {'C', 'T', 'R', '2'};

// When a scripted key goes into the BIOS keyboard buffer: on the child's Nth
// keyboard status request (int 16h AH = 01h or 11h) or its Nth read request
// (AH = 00h or 10h), counted from 1 since the child started, before the BIOS
// sees that request; or on its Nth status request that finds the buffer empty,
// which does not depend on how many keys typed ahead a wait threw away first.
// N = 0 means before the child starts, as if typed while DOS loaded it. Keys
// go in strictly in script order.
enum Trigger : uint8_t {
    ON_STATUS_REQUEST = 1,
    ON_READ_REQUEST = 2,
    ON_IDLE_STATUS_REQUEST = 3,
};

struct __attribute__((packed)) ScriptedKey {
    uint8_t trigger;
    uint8_t character;  // AL of int 16h
    uint8_t scan;       // AH of int 16h
    uint8_t reserved;
    uint16_t request;  // N
};

constexpr unsigned MAX_KEYS = 32;
constexpr unsigned MAX_TAIL = 126;
constexpr unsigned MAX_CHILDREN = 24;

struct __attribute__((packed)) ScriptHeader {
    uint8_t magic[4];
    uint8_t child_count;  // 1 .. MAX_CHILDREN ChildScript records follow
    uint8_t reserved;
    // Timer channel 0's divisor while the children run (0 stands for 65536,
    // the BIOS's 18.2 ticks a second). The children count their waits in
    // ticks, so a smaller divisor runs the same waits in less wall time.
    uint16_t timer_divisor;
};

struct __attribute__((packed)) ChildScript {
    uint16_t tick_limit;  // the child is stopped after this many timer ticks
    uint8_t tail_length;
    uint8_t key_count;
    // Set by the harness (int 10h AH = 00h, then AH = 05h) before the child
    // starts: the screen the child finds.
    uint8_t start_video_mode;
    uint8_t start_video_page;
    uint8_t flags;  // ChildFlags
    uint8_t reserved;
    char tail[MAX_TAIL];  // the command tail as DOS stores it: " SA"
    ScriptedKey keys[MAX_KEYS];
};

enum ChildFlags : uint8_t {
    // The child is stopped (CHILD_WAITED_IN_VAIN) KEY_WAIT_IN_VAIN_TICKS
    // ticks after it first asked the keyboard with the buffer empty and no
    // scripted key left to press: a wait that nothing would end but the tick
    // limit. The ticks between let a child that only emptied the buffer on
    // its way out (after the exit sequence) end by itself.
    STOP_AT_KEY_WAIT_IN_VAIN = 0x01,
    // Also the screens that mode sets leave (ON_CLEARED), as an operator sees
    // them between the program's screens.
    SNAPSHOT_CLEARED_SCREENS = 0x02,
};
constexpr uint16_t KEY_WAIT_IN_VAIN_TICKS = 18;

// Why a snapshot was taken.
enum Reason : uint8_t {
    // The child asked for a video mode (int 10h AH = 00h) after writing to the
    // screen since its previous mode request; the screen is taken before the
    // mode set clears it.
    ON_MODE_SET = 1,
    // The child asked the keyboard for a key or its status while none was
    // waiting, after the keys due at that request were pressed.
    ON_KEY_WAIT = 2,
    // A timer tick came while the child had its own int 1Ch handler in place.
    ON_TICK = 3,
    // (SNAPSHOT_CLEARED_SCREENS) the screen a mode set left, as the child's
    // next video or keyboard call, or its end, finds it.
    ON_CLEARED = 4,
};
// A key wait or a tick that finds the screen as the last snapshot showed it
// adds no snapshot, except for the first one after the child cleared its
// window (int 10h AH = 07h): a screen drawn again after a clear is seen again.

// How far the child had come; each count starts at 0 when the child starts.
struct __attribute__((packed)) Progress {
    uint16_t ticks;
    uint16_t status_requests;
    uint16_t read_requests;
    uint16_t idle_status_requests;  // status requests that found the buffer empty
    uint16_t mode_sets;             // int 10h AH = 00h
    uint16_t window_clears;         // int 10h AH = 07h
};

constexpr unsigned SCREEN_COLUMNS = 80;
constexpr unsigned SCREEN_ROWS = 25;
constexpr unsigned SCREEN_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;  // character, attribute

// The text screen of the active page as the BIOS data area describes it.
struct __attribute__((packed)) Screen {
    uint8_t video_mode;
    uint8_t page;
    uint8_t cursor_column;
    uint8_t cursor_row;
    uint16_t cursor_shape;  // start line high, end line low; bit 13 set hides it
    uint8_t cells[SCREEN_BYTES];
};

struct __attribute__((packed)) Snapshot {
    uint8_t reason;
    uint8_t reserved;
    Progress progress;
    Screen screen;
};

enum Outcome : uint8_t {
    CHILD_ENDED = 1,        // the child terminated by itself
    CHILD_STOPPED = 2,      // the tick limit was reached; the harness ended the child
    EXEC_FAILED = 3,        // DOS could not start the child (exec_error)
    SCRIPT_UNREADABLE = 4,  // RUN.BIN missing, short or of another format; no child ran
    NO_MEMORY = 5,          // no room for the snapshots; no child ran
    // (MAME rig) the child made a DOS call that the loader does not serve;
    // the loader ended it there
    UNSUPPORTED_CALL = 6,
    // (STOP_AT_KEY_WAIT_IN_VAIN) the child waited for a key that the script
    // could not give; the harness ended it
    CHILD_WAITED_IN_VAIN = 7,
};

struct __attribute__((packed)) Vector {
    uint16_t offset;
    uint16_t segment;
};

constexpr unsigned VECTORS = 256;

// The coprocessor's environment as FNSAVE writes it in real mode (the first
// 14 bytes of its 94-byte image).
struct __attribute__((packed)) CoprocessorState {
    uint16_t control_word;
    uint16_t status_word;
    uint16_t tag_word;  // two bits a register; FFFFh: all empty
    uint16_t instruction_pointer;
    uint16_t opcode;
    uint16_t operand_pointer;
    uint16_t operand_segment;
};

struct __attribute__((packed)) MachineState {
    uint8_t video_mode;  // int 10h AH = 0Fh
    uint8_t page;
    uint8_t speaker_port;  // port 61h
    uint8_t reserved;
    // Cells of the active page that hold a character other than a space (or
    // the blank 00h), in a text mode: 0 for a cleared screen.
    uint16_t characters_shown;
    Vector timer_vector;  // int 08h
    Vector tick_vector;   // int 1Ch
    CoprocessorState coprocessor;
    // The whole interrupt vector table, with the harness's own int 08h, 10h
    // and 16h hooks in place.
    Vector vectors[VECTORS];
};

struct __attribute__((packed)) Report {
    uint8_t magic[4];
    uint8_t outcome;
    uint8_t return_code;       // AL of DOS function 4Dh
    uint8_t termination_type;  // AH of 4Dh: 0 = normal
    uint8_t keys_released;
    uint16_t exec_error;        // AX of a failed 4Bh
    uint8_t keys_dropped;       // the BIOS buffer was full
    uint8_t keys_left;          // still in the BIOS buffer when the child ended
    Progress progress;          // at the end
    MachineState before;        // right before the child starts
    MachineState after;         // right after it ends
    uint8_t rom_model_byte;     // F000:FFFE
    uint8_t rom_signature[14];  // FDFF:0000
    uint8_t rom_model_code;     // FDFF:000E
    uint8_t snapshot_count;     // Snapshot records that follow the report
    uint8_t snapshots_lost;     // taken but with no room left
    uint8_t child_index;        // from 0, in script order
    uint8_t reserved;
};

}  // namespace harness
