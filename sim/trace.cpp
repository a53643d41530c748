#include "sim/trace.h"

#include <cstdio>

namespace sim {

std::string hex_byte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

std::string hex_word(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", value);
    return text;
}

std::string far_text(pc::FarPointer address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return text;
}

}  // namespace sim
