// libFuzzer: any text as a --keys script. It is parsed or refused with a
// message; a parsed script has its timed keys in tick order, within range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto script =
        sim::parse_key_script(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!script) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (std::size_t i = 0; i < script->timed.size(); ++i) {
        if (script->timed[i].tick > sim::MAX_TICK ||
            (i > 0 && script->timed[i].tick < script->timed[i - 1].tick)) {
            __builtin_trap();
        }
    }
    return 0;
}
