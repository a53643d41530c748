// PURETEST.EXE [rounds]: the pure functions' records (pure_records.h) inside
// DOS, written line by line to PURETEST.TXT in the current folder; the number
// of rounds of generated inputs is 1 unless the command tail gives one (1 to
// 65535). Return code 0 when the whole file was written, 1 when it could not be.
#include <stdint.h>

#include "dos/process_services.h"
#include "pc/pc.h"
#include "tests/dos_side/pure_records.h"
#include "tests/dos_side/result_file.h"

[[noreturn]] void program_entry();

namespace {

constexpr char RESULT_FILE[] = "PURETEST.TXT";

char buffer[1024];
uint16_t buffered = 0;

void flush() {
    if (buffered == 0) {
        return;
    }
    write_result(buffer, buffered);
    buffered = 0;
}

void store(char character) {
    if (buffered == sizeof(buffer)) {
        flush();
    }
    buffer[buffered++] = character;
}

// The decimal number at the start of the command tail, 1 when there is none.
// Read before the tokenizer's cases overwrite the tail.
uint16_t rounds_from_tail() {
    const uint16_t psp = get_psp_segment();
    const uint8_t length = pc::read_byte(psp, 0x80);
    uint16_t rounds = 0;
    for (uint8_t i = 0; i < length; ++i) {
        const uint8_t character = pc::read_byte(psp, static_cast<uint16_t>(0x81 + i));
        if (character >= '0' && character <= '9') {
            // Times ten by shifts: the only multiplication here is the one under test.
            rounds = static_cast<uint16_t>((rounds << 3) + (rounds << 1) + (character - '0'));
        } else if (character != ' ') {
            break;
        }
    }
    return rounds == 0 ? 1 : rounds;
}

}  // namespace

void record_line(const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        store(text[i]);
    }
    store('\r');
    store('\n');
}

void program_entry() {
    open_result_file(RESULT_FILE);
    const uint16_t rounds = rounds_from_tail();
    pc::x87::fninit();
    write_pure_records(rounds);
    flush();
    close_result_file_and_exit();
}
