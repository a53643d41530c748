#include "ident/model_probe.h"

#include "pc/pc.h"

uint8_t model_flags[MODEL_COUNT];

namespace {

constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t MODEL_BYTE_OFFSET = 0xFFFE;
constexpr uint8_t MODEL_BYTE_PORTABLE = 0xFE;  // the members that carry an 8087
constexpr uint8_t MODEL_BYTE_AT_CLASS = 0xFC;  // the 286 and 386 members

constexpr uint16_t SIGNATURE_SEGMENT = 0xFDFF;
constexpr uint16_t MODEL_CODE_OFFSET = 0x000E;
const char PART_NUMBER_SIGNATURE[] = {' ', ' ', 'n', 'n', 'u', 'u', 'm',
                                      'm', 'b', 'b', 'e', 'e', 'r', 'r'};
static_assert(sizeof(PART_NUMBER_SIGNATURE) == MODEL_CODE_OFFSET);

constexpr uint16_t PATTERN_SWITCH_PORT = 0x04C0;
constexpr uint8_t PATTERN_MEMORY_ON = 0x0F;
constexpr uint8_t PATTERN_MEMORY_OFF = 0x00;
constexpr uint16_t PATTERN_SEGMENT = 0xB9FF;
constexpr uint16_t PATTERN_OFFSET = 0x000C;
const uint8_t PROBE_PATTERN[] = {0x00, 0x55, 0xAA, 0xFF};

enum ModelRow : uint8_t {
    ROW_VELTRA = 0,
    ROW_VELTRA_II = 1,
    ROW_VELTRA_SECURE = 2,
    ROW_NIMBRA = 3,
    ROW_VELTRA_LT = 4,
    ROW_VELTRA_X = 5,
    ROW_NIMBRA_II = 6,
};

bool signature_matches() {
    for (uint8_t i = 0; i < sizeof(PART_NUMBER_SIGNATURE); ++i) {
        if (pc::read_byte(SIGNATURE_SEGMENT, i) != static_cast<uint8_t>(PART_NUMBER_SIGNATURE[i])) {
            return false;
        }
    }
    return true;
}

unsigned portable_row(uint8_t model_code) {
    switch (model_code) {
        case 0x00:
            return ROW_VELTRA;
        case 0x03:
            return ROW_VELTRA_SECURE;
        case 0x08:
            return ROW_NIMBRA;
        case 0x14:
            return ROW_NIMBRA_II;
        case 0x0C:
            return ROW_VELTRA_LT;
        case 0x04:
            // Two models share the code; only one has the pattern memory.
            return (pattern_memory_probe() & 1) ? ROW_VELTRA_II : ROW_VELTRA_X;
        default:
            return MODEL_ROW_UNKNOWN;
    }
}

unsigned at_class_row(uint8_t model_code) {
    switch (model_code) {
        case 0x34:
            return MODEL_ROW_286;
        case 0x74:
            return MODEL_ROW_386;
        default:
            return MODEL_ROW_UNKNOWN;
    }
}

}  // namespace

void identify_model() {
    for (uint8_t& flag : model_flags) {
        flag = 0;
    }
    const uint8_t model_byte = pc::read_byte(ROM_SEGMENT, MODEL_BYTE_OFFSET);
    const bool portable = model_byte == MODEL_BYTE_PORTABLE;
    if (!portable && model_byte != MODEL_BYTE_AT_CLASS) {
        model_flags[MODEL_ROW_UNKNOWN] = 1;
        return;
    }
    // Both families are told apart by the same signature and model code; one
    // copy of that reading serves both, for the program's size.
    if (!signature_matches()) {
        // An AT-class machine without the signature gets no row at all: it
        // shows as unknown and is tested for an 8087.
        if (portable) {
            model_flags[MODEL_ROW_UNKNOWN] = 1;
        }
        return;
    }
    const uint8_t model_code = pc::read_byte(SIGNATURE_SEGMENT, MODEL_CODE_OFFSET);
    model_flags[portable ? portable_row(model_code) : at_class_row(model_code)] = 1;
}

uint8_t pattern_memory_probe() {
    pc::out_byte(PATTERN_SWITCH_PORT, PATTERN_MEMORY_ON);
    for (uint8_t i = 0; i < sizeof(PROBE_PATTERN); ++i) {
        pc::write_byte(PATTERN_SEGMENT, static_cast<uint16_t>(PATTERN_OFFSET + i),
                       PROBE_PATTERN[i]);
    }
    uint8_t matches = 1;
    for (uint8_t i = 0; i < sizeof(PROBE_PATTERN); ++i) {
        if (pc::read_byte(PATTERN_SEGMENT, static_cast<uint16_t>(PATTERN_OFFSET + i)) !=
            PROBE_PATTERN[i]) {
            matches = 0;
        }
    }
    // Switched off whatever the outcome; the previous contents are not put back.
    pc::out_byte(PATTERN_SWITCH_PORT, PATTERN_MEMORY_OFF);
    return matches;
}
