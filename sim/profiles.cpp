// The machines of the family, as their ROMs and boards identify them.
#include "sim/machine.h"

namespace sim {

namespace {
RomSettings rom(uint8_t model_byte, bool signature_matches, uint8_t model_code,
                bool pattern_memory = false) {
    return RomSettings{model_byte, signature_matches, model_code, pattern_memory, std::nullopt};
}
}  // namespace

const std::vector<Profile>& profiles() {
    static const std::vector<Profile> table = {
        {"veltra", "VELTRA: 8088 portable, 8087 socket (model byte FEh, code 00h)",
         rom(0xFE, true, 0x00)},
        {"veltra-ii", "VELTRA II: 8088 portable with pattern memory (FEh, code 04h)",
         rom(0xFE, true, 0x04, true)},
        {"veltra-secure", "VELTRA SECURE: 8088 portable, secure model (FEh, code 03h)",
         rom(0xFE, true, 0x03)},
        {"nimbra", "NIMBRA: 8086 portable, 8087 socket (FEh, code 08h)", rom(0xFE, true, 0x08)},
        {"veltra-lt", "VELTRA LT: 8088 laptop, 8087 socket (FEh, code 0Ch)", rom(0xFE, true, 0x0C)},
        {"veltra-x", "VELTRA-X: 8088 portable without pattern memory (FEh, code 04h)",
         rom(0xFE, true, 0x04, false)},
        {"nimbra-ii", "NIMBRA II: 8086 portable, 8087 socket (FEh, code 14h)",
         rom(0xFE, true, 0x14)},
        {"zefran-286", "ZEFRAN (286): 80286 portable, 80287 socket (FCh, code 34h)",
         rom(0xFC, true, 0x34)},
        {"moltrix-386", "MOLTRIX (386): 80386 portable, 80387 socket (FCh, code 74h)",
         rom(0xFC, true, 0x74)},
        {"unknown", "UNKNOWN TYPE: a PC of another make (FEh, foreign ROM signature)",
         rom(0xFE, false, 0x00)},
    };
    return table;
}

const Profile* find_profile(std::string_view name) {
    for (const Profile& profile : profiles()) {
        if (profile.name == name) {
            return &profile;
        }
    }
    return nullptr;
}

}  // namespace sim
