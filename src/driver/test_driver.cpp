#include "driver/test_driver.h"

#include "cmdline/tokenizer.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "dos/process_services.h"
#include "driver/calculation_test.h"
#include "driver/coprocessor_probe.h"
#include "ident/model_name.h"
#include "ident/model_probe.h"
#include "prompt/halt_prompt.h"
#include "window/text_output.h"
#include "window/title_frame.h"
#include "window/video_mode.h"

uint8_t restart_marker = 0x00;
uint8_t skip_wait = 0;
uint8_t force_failure = 0;
uint8_t coprocessor_present = 0x00;
uint8_t failure_flag = 0;

namespace {

uint8_t last_key = 0x00;  // read by the key waits, never examined

constexpr uint8_t TEXT_MODE_80X25 = 3;
constexpr uint8_t LINE_WIDTH = 80;

struct Text {
    const char* characters;
    uint8_t length;
};
#define TEXT(literal)                \
    Text {                           \
        literal, sizeof(literal) - 1 \
    }

const char TITLE[] = "8087/80287/80387 Test    ";
const char VERSION[] = "88.0718-1214";
static_assert(sizeof(TITLE) - 1 == 25 && sizeof(VERSION) - 1 == 12);

// Which coprocessor the texts name follows the model, never the probe.
enum Kind : uint8_t { KIND_8087, KIND_80287, KIND_80387 };

Kind coprocessor_kind() {
    if (model_flags[MODEL_ROW_286] & 1) {
        return KIND_80287;
    }
    if (model_flags[MODEL_ROW_386] & 1) {
        return KIND_80387;
    }
    return KIND_8087;
}

// The coprocessor texts are built from pieces: the name the model gives, and
// before or after it what the three texts share. Each piece goes out through
// put_text, which draws character by character, so the screen is the same as
// for one whole text.
const Text NAMES[] = {TEXT("8087"), TEXT("80287"), TEXT("80387")};  // by Kind
const char NO_PREFIX[] = "NO ";
const char PRESENT_TAIL[] = " PRESENT IN THIS SYSTEM";  // the present text ends after " PRESENT"
const char FAILURE_TAIL[] = " PROCESSOR HAS FAILED CALCULATION TEST!!";
constexpr uint8_t PRESENT_LENGTH = 8;
static_assert(sizeof(NO_PREFIX) - 1 == 3 && sizeof(PRESENT_TAIL) - 1 == 23 &&
              sizeof(FAILURE_TAIL) - 1 == 40);
const Text KEY_WAIT_TEXT = TEXT("Press Any Key When Ready");

constexpr uint8_t ABSENT_INDENT = 25;
constexpr uint8_t PRESENT_INDENT = 34;
constexpr uint8_t FAILURE_INDENT = 18;
constexpr uint8_t KEY_WAIT_INDENT = 28;

void put_indented(uint8_t indent, const Text& text) {
    put_spaces(indent);
    put_text(text.characters, text.length);
}

// The coprocessor's name, then the first `tail_length` characters of `tail`.
void put_named(const char* tail, uint8_t tail_length) {
    const Text& name = NAMES[coprocessor_kind()];
    put_text(name.characters, name.length);
    put_text(tail, tail_length);
}

void show_key_wait_text() {
    put_indented(KEY_WAIT_INDENT, KEY_WAIT_TEXT);
    new_line();
    new_line();
}

// A key without a character code comes as 00h and then its scan code: both
// halves are read, so that no scan code is left behind for DOS to hand to the
// next program as a typed character.
void read_whole_key() {
    last_key = read_key();
    if (last_key == 0x00) {
        last_key = read_key();
    }
}

// Absent path: one blocking read.
void wait_for_key_reading() {
    discard_keys();  // keys typed before the wait text must not end the wait
    read_whole_key();
}

// Pass path: poll until a key is there, then read it.
void wait_for_key_polling() {
    discard_keys();  // keys typed before the wait text must not end the wait
    while (!(key_available() & 1)) {
    }
    read_whole_key();
}

[[noreturn]] void absent_path() {
    put_spaces(ABSENT_INDENT);
    put_text(NO_PREFIX, sizeof(NO_PREFIX) - 1);
    put_named(PRESENT_TAIL, sizeof(PRESENT_TAIL) - 1);
    new_line();
    new_line();
    if (!(skip_wait & 1)) {
        show_key_wait_text();
        wait_for_key_reading();
    }
    shut_down();
}

[[noreturn]] void pass_path() {
    if (!(skip_wait & 1)) {
        show_key_wait_text();
        wait_for_key_polling();
    }
    restore_coprocessor_state(coprocessor_save_area);
    shut_down();
}

// Every run begins on this screen. Out of line for the program's size: the
// first run and a restart run reach it on different paths, and the compiler
// would otherwise keep a copy for each.
[[gnu::noinline]] void show_title_screen() {
    clear_window();
    set_cursor_visible(0);
    identify_model();
    select_model_name();
    draw_title_frame(TITLE, model_name, VERSION);
    new_line();
}

}  // namespace

void program_entry() {
    // Runs never nest: a restart abandons the run and the next one starts here.
    for (;;) {
        run_test();
    }
}

void run_test() {
    const bool first_run = restart_marker != PROMPT_RESTART;

    if (first_run) {
        console_rows();
        save_start_page();
        console_clear_screen();
        save_video_mode();
        set_video_mode(TEXT_MODE_80X25);
    }
    show_title_screen();

    if (first_run) {
        skip_wait = 0;
        force_failure = 0;
        parse_options();
    }

    coprocessor_present = static_cast<uint8_t>(probe_coprocessor());
    if (!(coprocessor_present & 1)) {
        absent_path();
    }

    if (first_run) {
        save_coprocessor_state(coprocessor_save_area);
    }
    put_spaces(PRESENT_INDENT);
    put_named(PRESENT_TAIL, PRESENT_LENGTH);
    new_line();
    new_line();
    run_calculation_test();
    if (!(failure_flag & 1)) {
        pass_path();
    }

    put_spaces(FAILURE_INDENT);
    put_named(FAILURE_TAIL, sizeof(FAILURE_TAIL) - 1);
    new_line();
    restart_marker = 0x00;
    while (!(restart_marker & 1)) {
        restart_marker = halt_prompt(LINE_WIDTH);
        if (restart_marker == PROMPT_RESTART) {
            return;  // abandoned: the caller begins a restart run
        }
    }
    restore_coprocessor_state(coprocessor_save_area);
    shut_down();
}

void shut_down() {
    restore_video_mode();
    console_clear_screen();
    restore_start_page();
    exit_program(0);
}
