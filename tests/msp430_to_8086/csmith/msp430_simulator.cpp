/*
 * Builds MSP430 programs with clang and lld, runs them in mspdebug's simulator, and reads the
 * results back from the text it prints. The helper objects are compiled first and collected into a
 * list of quoted paths, which the link takes together with the program's own object. A run loads
 * the ELF file, steps it up to a limit and dumps memory; the dump lines are parsed into a map from
 * address to byte, from which the checksum and the done flag are taken.
 */
#include "msp430_simulator.h"

#include <string.h>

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
        // The address word must be hex digits closed by a colon: "02094:" passes and gives 0x2094.
        if (address.size() < 2 || address.back() != ':' ||
            !is_hex(address.substr(0, address.size() - 1))) {
            continue;
        }
        auto at = static_cast<uint16_t>(std::stoul(address, nullptr, 16));
        // The text column at the end of the line, which starts with '|', is not two hex digits and
        // so ends the bytes.
        while (words >> byte && byte.size() == 2 && is_hex(byte)) {
            memory[at++] = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
        }
    }
}

}  // namespace

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote inside the text closes the string, adds an escaped quote and opens it again:
        // it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool compile_for_simulator(const std::string& flags, const std::string& source,
                           const std::string& object, std::string& out) {
    return run_command(std::string(SIMULATOR_CLANG) + " --target=msp430 " + flags + " -c -o " +
                           shell_quote(object) + " " + shell_quote(source),
                       out);
}

bool build_simulator_helpers(const std::string& work, std::string& objects, std::string& out) {
    for (const char* source : {"msp430_helpers_64.S", "msp430_helpers.c"}) {
        // Without -fno-builtin clang may turn the loops of memmove and memset into calls to those
        // same functions, which would then never end.
        std::string flags = strstr(source, ".c")
                                ? "-x c -ffreestanding -fno-builtin -Oz -Wall -Wextra -Werror"
                                : "";
        std::string object = work + "/" + source + ".o";
        if (!compile_for_simulator(flags, std::string(SIMULATOR_DIR) + "/" + source, object, out)) {
            out = std::string(source) + " does not build:\n" + out;
            return false;
        }
        // Each path brings its own leading space, since link_for_simulator appends the list
        // straight after the ELF name.
        objects += " " + shell_quote(object);
    }
    return true;
}

bool link_for_simulator(const std::string& elf, const std::string& objects, std::string& out) {
    return run_command(std::string(SIMULATOR_LLD) +
                           " -m msp430elf -T " SIMULATOR_DIR "/msp430.ld -o " + shell_quote(elf) +
                           objects,
                       out);
}

SimulatorRun run_on_simulator(const std::string& elf, uint64_t steps, const std::string& symbol,
                              uint16_t from, uint16_t length) {
    SimulatorRun run;
    // Six bytes cover the 32-bit checksum and the 16-bit done flag that follows it.
    std::string command = SIMULATOR_MSPDEBUG " -q sim " + shell_quote("prog " + elf) + " 'step " +
                          std::to_string(steps) + "' " + shell_quote("md " + symbol + " 6");
    if (length) {
        command += " 'md " + std::to_string(from) + " " + std::to_string(length) + "'";
    }
    bool ran = run_command(command + " </dev/null", run.output);
    run.went_astray = run.output.find("sim: unknown") != std::string::npos ||
                      run.output.find("sim: invalid") != std::string::npos;
    read_dump(run.output, run.memory);
    // The first dump is the result's; its address is the lowest one shown
    // only when no region is asked for, so it is found by its line instead.
    std::map<uint16_t, uint8_t> result;
    size_t first = run.output.find('|');
    if (first != std::string::npos) {
        size_t begin = run.output.rfind('\n', first);
        size_t end = run.output.find('\n', first);
        read_dump(run.output.substr(begin == std::string::npos ? 0 : begin + 1, end - begin),
                  result);
    }
    run.started = ran && result.size() >= 6;
    if (run.started) {
        auto byte = result.begin();
        uint8_t b[6];
        for (uint8_t& value : b) {
            value = (byte++)->second;
        }
        // The low byte comes first: 78 56 34 12 gives 0x12345678. The cast keeps a top byte of
        // 0x80 or more from overflowing int.
        run.result = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        // A program stopped by the step limit has not yet set the flag to 1, so its checksum does
        // not count.
        run.finished = (b[4] | b[5] << 8) == 1;
    }
    return run;
}
