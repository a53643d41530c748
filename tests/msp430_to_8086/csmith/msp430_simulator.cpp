#include "msp430_simulator.h"

#include <sstream>

#include "x86_runner.h"

namespace {

bool is_hex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The bytes of mspdebug's dump lines ("    02094: f4 b1 b2 f7 01 00  |......|");
// the disassembly, which has no '|', is passed over.
void read_dump(const std::string& output, std::map<uint16_t, uint8_t>& memory) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find('|') == std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        std::string address, byte;
        words >> address;
        if (address.size() < 2 || address.back() != ':' ||
            !is_hex(address.substr(0, address.size() - 1))) {
            continue;
        }
        auto at = static_cast<uint16_t>(std::stoul(address, nullptr, 16));
        while (words >> byte && byte.size() == 2 && is_hex(byte)) {
            memory[at++] = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
        }
    }
}

}  // namespace

SimulatorRun run_on_simulator(const std::string& mspdebug, const std::string& elf, uint64_t steps,
                              uint16_t from, uint16_t length) {
    SimulatorRun run;
    // csmith_checksum is followed by csmith_done in the header's order.
    std::string command = mspdebug + " -q sim 'prog " + elf + "' 'step " + std::to_string(steps) +
                          "' 'md csmith_checksum 6'";
    if (length) {
        command += " 'md " + std::to_string(from) + " " + std::to_string(length) + "'";
    }
    bool ran = run_command(command + " </dev/null", run.output);
    run.went_astray = run.output.find("sim: unknown") != std::string::npos ||
                      run.output.find("sim: invalid") != std::string::npos;
    read_dump(run.output, run.memory);
    // The first dump is the checksum's; its address is the lowest one shown
    // only when no region is asked for, so it is found by its line instead.
    std::map<uint16_t, uint8_t> checksum;
    size_t first = run.output.find('|');
    if (first != std::string::npos) {
        size_t begin = run.output.rfind('\n', first);
        size_t end = run.output.find('\n', first);
        read_dump(run.output.substr(begin == std::string::npos ? 0 : begin + 1, end - begin),
                  checksum);
    }
    run.started = ran && checksum.size() >= 6;
    if (run.started) {
        auto byte = checksum.begin();
        uint8_t b[6];
        for (uint8_t& value : b) {
            value = (byte++)->second;
        }
        run.checksum = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        run.finished = (b[4] | b[5] << 8) == 1;
    }
    return run;
}
