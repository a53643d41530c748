#include "prompt/halt_prompt.h"

#include "console/keyboard.h"
#include "prompt/tick_delay.h"
#include "window/text_output.h"

namespace {

constexpr uint8_t MESSAGE_LENGTH = 39;
const char FAILURE_MESSAGE[] = "UNIT FAILURE - TESTING HAS BEEN HALTED!";
const char CHOICE_MESSAGE[] = "F1 - RESTART TEST         F10 - MONITOR";
static_assert(sizeof(FAILURE_MESSAGE) - 1 == MESSAGE_LENGTH);
static_assert(sizeof(CHOICE_MESSAGE) - 1 == MESSAGE_LENGTH);

constexpr uint8_t FULL_WIDTH = 80;
constexpr uint8_t PROMPT_INDENT = 20;  // centres the messages in 80 columns: 20..58
constexpr uint16_t BLANK_TONE = 650;   // divisor 1397, about 854 Hz
constexpr uint16_t TEXT_TONE = 500;    // divisor 1547, about 771 Hz
constexpr uint16_t BLINK_TICKS = 10;

constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t EXTENDED_KEY = 0x00;
constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_F10 = 0x44;
constexpr uint8_t KEY_CODE_MONITOR = 0xB0;
constexpr uint8_t KEY_CODE_RESTART = 0xB1;

// Pattern i is the progress in which letter i may be accepted; pattern 5 is a
// completed sequence.
const uint8_t PROGRESS_PATTERNS[EXIT_SEQUENCE_LENGTH + 1][EXIT_SEQUENCE_LENGTH] = {
    {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0},
    {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 1, 1, 1},
};
constexpr unsigned SEQUENCE_COMPLETE = EXIT_SEQUENCE_LENGTH;

uint8_t progress_flags[EXIT_SEQUENCE_LENGTH] = {};
uint8_t beep_enabled = 0;
uint8_t message_phase = 0;
uint8_t sequence_complete = 0;
uint8_t last_key = 0x00;

bool progress_is(unsigned pattern) {
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        if (progress_flags[i] != PROGRESS_PATTERNS[pattern][i]) {
            return false;
        }
    }
    return true;
}

void reset_progress() {
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        progress_flags[i] = 0;
    }
}

void wait_half_cycle(uint16_t pitch) {
    if (beep_enabled & 1) {
        sound_tone(pitch, BLINK_TICKS);
    } else {
        delay_ticks(BLINK_TICKS);
    }
}

bool ends_prompt(uint8_t width, uint8_t result, uint8_t& outcome) {
    clear_line(width);
    outcome = result;
    return true;
}

// One waiting key. True, with the outcome set, when it ends the prompt.
bool handle_key(uint8_t width, uint8_t& outcome) {
    beep_enabled = 0;  // any key silences the prompt
    last_key = read_key();
    if (last_key >= 'a' && last_key <= 'z') {
        last_key &= 0xDF;
    }

    // A letter that appears twice in the sequence is taken as the later one
    // when the progress no longer fits the earlier one.
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        if (last_key == static_cast<uint8_t>(EXIT_SEQUENCE[i]) && progress_is(i)) {
            progress_flags[i] = 1;
            return false;
        }
    }

    if (last_key == KEY_CODE_MONITOR) {
        return ends_prompt(width, PROMPT_MONITOR, outcome);
    }
    if (last_key == KEY_CODE_RESTART) {
        return ends_prompt(width, PROMPT_RESTART, outcome);
    }
    if (last_key == EXTENDED_KEY) {
        const uint8_t scan = read_key();
        if (scan == SCAN_F10) {
            return ends_prompt(width, PROMPT_MONITOR, outcome);
        }
        if (scan == SCAN_F1) {
            return ends_prompt(width, PROMPT_RESTART, outcome);
        }
    }
    reset_progress();
    return false;
}

}  // namespace

void clear_line(uint8_t width) {
    put_char(CARRIAGE_RETURN);
    put_spaces(static_cast<uint8_t>(width - 1));
    put_char(CARRIAGE_RETURN);
}

uint8_t halt_prompt(uint8_t width) {
    clear_line(width);
    if (width == FULL_WIDTH) {
        put_spaces(PROMPT_INDENT);
    }

    // Keys typed before the prompt neither count nor silence it.
    discard_keys();

    reset_progress();
    beep_enabled = 1;
    message_phase = 1;
    sequence_complete = 0;

    while (!(sequence_complete & 1)) {
        wait_half_cycle(BLANK_TONE);
        put_text((message_phase & 1) ? FAILURE_MESSAGE : CHOICE_MESSAGE, MESSAGE_LENGTH);
        put_repeat(MESSAGE_LENGTH, BACKSPACE);
        wait_half_cycle(TEXT_TONE);
        put_spaces(MESSAGE_LENGTH);
        put_repeat(MESSAGE_LENGTH, BACKSPACE);
        message_phase ^= 1;  // 0 or 1, turned over

        while (key_available() & 1) {
            uint8_t outcome = PROMPT_EXIT;
            if (handle_key(width, outcome)) {
                return outcome;
            }
        }
        // Only a burst that ends on the last letter completes the sequence.
        sequence_complete = progress_is(SEQUENCE_COMPLETE) ? 1 : 0;
    }

    clear_line(width);
    return PROMPT_EXIT;
}
