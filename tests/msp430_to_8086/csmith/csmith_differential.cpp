// Whole random C programs from csmith, each compiled by clang for the MSP430
// with the flags of COPTEST.EXE and run twice: on mspdebug's simulator, and
// translated to the 8086 on the translator's test runner. Both runs leave
// the checksum csmith computes over the program's globals; they must agree.
//
//   csmith_differential [--seed N] [--count N] [--jobs N] [--steps N] [--keep]
//
// checks the programs of seeds N, N+1, ... and prints how many ended each
// way; --keep keeps each program's files, and for a mismatch the globals
// that differ. It fails on a mismatch, on a program that finished on the MSP430
// but not on the 8086 within its limit, and when nothing could be compared.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "msp430_simulator.h"
#include "x86_runner.h"

namespace {

// Some csmith programs run for very long or for ever at -Oz (clang makes
// some loops endless); a limit of MSP430 instructions (--steps) ends them,
// and ten times as many 8086 instructions, more than the translation of a
// program that ends within the first needs.
constexpr uint64_t DEFAULT_STEPS = 20'000'000;
constexpr uint64_t X86_PER_MSP430 = 10;

// What a program leaves for the simulator's run to read: the checksum,
// followed by csmith_done in the header's order.
const char* const CHECKSUM = "csmith_checksum";

enum class Outcome {
    agree,
    clang_failed,
    refused,
    link_failed,
    msp430_time_out,
    msp430_astray,
    x86_time_out,
    mismatch,
};

struct Result {
    Outcome outcome = Outcome::agree;
    std::string detail;  // the refusal's message, or what went wrong
};

struct Setup {
    uint64_t steps = DEFAULT_STEPS;
    std::string work;            // where the files of every program go
    std::string msp430_objects;  // the start and the helpers, compiled once
};

std::string first_lines(const std::string& text, int lines) {
    size_t end = 0;
    for (int i = 0; i < lines && end < text.size(); ++i) {
        end = text.find('\n', end);
        end = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(0, end);
}

// The first error of a compiler's output, its numbers and names in quotes
// left out so that errors of one kind count together.
std::string first_error(const std::string& output) {
    size_t at = output.find("error: ");
    if (at == std::string::npos) {
        return first_lines(output, 1);
    }
    std::string message = output.substr(at + 7, output.find('\n', at) - at - 7), kind;
    bool quoted = false, in_number = false;
    for (char c : message) {
        bool digit = isdigit(static_cast<unsigned char>(c)) != 0;
        if (c == '\'') {
            quoted = !quoted;
            if (quoted) {
                kind += "'...'";
            }
        } else if (!quoted && digit && !in_number) {
            kind += 'N';
        } else if (!quoted && !digit) {
            kind += c;
        }
        in_number = digit;
    }
    return kind;
}

// What a failed link of the 8086 image says, its warnings left out.
std::string link_error(const std::string& output, const std::string& work) {
    if (output.find("relocation truncated to fit") != std::string::npos ||
        output.find("too large for field of 2 bytes") != std::string::npos) {
        return "the image does not fit its 64 KiB segment";
    }
    if (output.find("too little for the stack") != std::string::npos) {
        return "the image leaves the stack too little of its 64 KiB segment";
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("warning") == std::string::npos && line.find("NOTE") == std::string::npos) {
            for (size_t at = line.find(work + "/"); at != std::string::npos;
                 at = line.find(work + "/")) {
                line.erase(at, work.size() + 1);  // the program's own name is enough
            }
            return line;
        }
    }
    return output;
}

bool prepare(Setup& setup, unsigned long first_seed) {
    // A folder per run (by its first seed), so that runs side by side keep apart.
    setup.work = std::string(TEST_WORK) + "/csmith" + std::to_string(first_seed);
    std::filesystem::create_directories(setup.work);
    // csmith makes its programs for the int and pointer sizes it finds here.
    std::ofstream(setup.work + "/platform.info") << "integer size = 2\npointer size = 2\n";
    std::string out;
    const std::string start = setup.work + "/msp430_start.S.o";
    if (!compile_for_simulator("", std::string(CSMITH_DIR) + "/msp430_start.S", start, out)) {
        std::cerr << "csmith differential: msp430_start.S does not build:\n" << out;
        return false;
    }
    setup.msp430_objects = " " + shell_quote(start);
    if (!build_simulator_helpers(setup.work, setup.msp430_objects, out)) {
        std::cerr << "csmith differential: " << out;
        return false;
    }
    return true;
}

uint32_t checksum_of(TranslatedProgram& program) {
    uint16_t at = program.symbol("csmith_checksum");
    return program.read_word(at) | static_cast<uint32_t>(program.read_word(at + 2)) << 16;
}

std::string hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%08X", value);
    return text;
}

// For the reduction of a mismatch: the globals of the program whose bytes
// differ after the two runs, written to stem.globals, whose name is returned.
std::string compare_globals(const Setup& setup, const std::string& elf, TranslatedProgram& program,
                            const std::string& stem) {
    struct Global {
        std::string name;
        uint16_t at, size;
    };
    std::vector<Global> globals;
    std::string out;
    run_command(std::string(TEST_NM) + " -S " + shell_quote(elf), out);
    std::istringstream lines(out);
    std::string line;
    unsigned low = 0xFFFF, high = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string at, size, type, name;
        if (words >> at >> size >> type >> name && strchr("bBdD", type[0]) &&
            name.rfind("csmith_", 0) != 0) {
            Global g{name, static_cast<uint16_t>(std::stoul(at, nullptr, 16)),
                     static_cast<uint16_t>(std::stoul(size, nullptr, 16))};
            globals.push_back(g);
            low = std::min<unsigned>(low, g.at);
            high = std::max<unsigned>(high, g.at + g.size);
        }
    }
    SimulatorRun msp430 = run_on_simulator(elf, setup.steps, CHECKSUM, static_cast<uint16_t>(low),
                                           static_cast<uint16_t>(high > low ? high - low : 0));
    std::ofstream report(stem + ".globals");
    for (const Global& g : globals) {
        std::vector<uint8_t> x86(g.size);
        program.read_bytes(program.symbol(g.name), x86.data(), g.size);
        std::string msp430_bytes, x86_bytes;
        for (uint16_t i = 0; i < g.size; ++i) {
            char byte[4];
            snprintf(byte, sizeof byte, "%02x", msp430.memory[static_cast<uint16_t>(g.at + i)]);
            msp430_bytes += byte;
            snprintf(byte, sizeof byte, "%02x", x86[i]);
            x86_bytes += byte;
        }
        if (msp430_bytes != x86_bytes) {
            report << g.name << "\n  MSP430 " << msp430_bytes << "\n  8086   " << x86_bytes << "\n";
        }
    }
    return stem + ".globals";
}

// Packed structures are left out: through a pointer to a packed member,
// clang reads and writes words at odd addresses, where the MSP430 takes the
// word at the even address below and the 8086 the word at the address.
Result check(const Setup& setup, uint32_t seed, bool keep) {
    const std::string name =
        std::filesystem::path(setup.work).filename().string() + "/" + std::to_string(seed);
    const std::string stem = setup.work + "/" + std::to_string(seed);
    struct Cleanup {
        std::string stem;
        bool keep;
        ~Cleanup() {
            if (keep) {
                return;
            }
            std::error_code error;
            auto dir = std::filesystem::path(stem).parent_path();
            std::string base = std::filesystem::path(stem).filename().string() + ".";
            for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
                if (entry.path().filename().string().rfind(base, 0) == 0) {
                    std::filesystem::remove(entry.path(), error);
                }
            }
        }
    } cleanup{stem, keep};
    std::string out;
    if (!run_command("cd " + shell_quote(setup.work) +
                         " && timeout 120 " CSMITH " --no-packed-struct --seed " +
                         std::to_string(seed) + " -o " + shell_quote(stem + ".c"),
                     out)) {
        return {Outcome::clang_failed, "csmith: " + first_lines(out, 3)};
    }
    if (!run_command("timeout 300 " CSMITH_CLANG " " CSMITH_FLAGS " -I" CSMITH_DIR
                     "/include -I" CSMITH_INCLUDE " -S -o " +
                         shell_quote(stem + ".msp430.s") + " " + shell_quote(stem + ".c"),
                     out)) {
        return {Outcome::clang_failed, first_error(out)};
    }
    std::ifstream in(stem + ".msp430.s");
    std::stringstream assembly;
    assembly << in.rdbuf();

    TranslatedProgram program;
    if (!program.build(assembly.str(), name)) {
        const std::string refused = "translation: ";
        if (program.error().rfind(refused, 0) == 0) {
            return {Outcome::refused, program.error().substr(refused.size())};
        }
        return {Outcome::link_failed, "8086: " + link_error(program.error(), setup.work)};
    }

    const std::string elf = stem + ".msp430.elf";
    if (!compile_for_simulator("", stem + ".msp430.s", stem + ".msp430.o", out) ||
        !link_for_simulator(elf, setup.msp430_objects + " " + shell_quote(stem + ".msp430.o"),
                            out)) {
        return {Outcome::link_failed, "MSP430: " + first_error(out)};
    }
    SimulatorRun msp430 = run_on_simulator(elf, setup.steps, CHECKSUM);
    if (msp430.went_astray) {
        return {Outcome::msp430_astray, ""};
    }
    if (!msp430.started) {
        return {Outcome::mismatch, "mspdebug did not run it: " + first_lines(msp430.output, 5)};
    }
    if (!msp430.finished) {
        return {Outcome::msp430_time_out, ""};
    }

    uint16_t r[16] = {};
    r[12] = 1;  // argc; argv is R13 = 0
    bool returned = program.call_all("main", r, setup.steps * X86_PER_MSP430);
    if (program.ran_out()) {
        return {Outcome::x86_time_out,
                "finished on the MSP430 (checksum " + hex32(msp430.result) + "), not on the 8086"};
    }
    if (!returned || program.read_word(program.symbol("csmith_done")) != 1) {
        return {Outcome::mismatch,
                "main did not return on the 8086 " + program.only_on_later_processors()};
    }
    uint32_t x86 = checksum_of(program);
    if (x86 != msp430.result) {
        std::string detail =
            "checksum " + hex32(msp430.result) + " on the MSP430, " + hex32(x86) + " on the 8086";
        if (keep) {
            detail +=
                "; the globals that differ are in " + compare_globals(setup, elf, program, stem);
        }
        return {Outcome::mismatch, detail};
    }
    return {};
}

bool read_number(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = strtoul(text, &end, 0);
    return *text && !*end;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long seed = 1, count = 20, jobs = std::thread::hardware_concurrency();
    unsigned long steps = DEFAULT_STEPS;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        unsigned long* value = option == "--seed"    ? &seed
                               : option == "--count" ? &count
                               : option == "--jobs"  ? &jobs
                               : option == "--steps" ? &steps
                                                     : nullptr;
        if (option == "--keep") {
            keep = true;
        } else if (!value || i + 1 == argc || !read_number(argv[i + 1], *value) ||
                   (value != &seed && *value == 0) || *value > 0xFFFFFFFFul) {
            std::cerr << "usage: csmith_differential [--seed N] [--count N] [--jobs N] "
                         "[--steps N] [--keep]\n"
                         "(each number below 2^32, all but the seed at least 1)\n";
            return 2;
        } else {
            ++i;
        }
    }
    Setup setup;
    setup.steps = steps;
    if (!prepare(setup, seed)) {
        return 1;
    }
    std::cout << "csmith differential: " << count << " programs from seed " << seed << ", at most "
              << steps << " MSP430 instructions each\n"
              << std::flush;
    std::vector<Result> results(count);
    std::atomic<unsigned long> next{0};
    std::mutex print;
    std::vector<std::thread> workers;
    for (unsigned long j = 0; j < std::min(jobs, count); ++j) {
        workers.emplace_back([&] {
            for (unsigned long i = next++; i < count; i = next++) {
                uint32_t program_seed = static_cast<uint32_t>(seed + i);
                results[i] = check(setup, program_seed, keep);
                const Result& r = results[i];
                if (r.outcome == Outcome::mismatch || r.outcome == Outcome::x86_time_out) {
                    std::lock_guard<std::mutex> lock(print);
                    std::cout << "  seed " << program_seed << ": " << r.detail << "\n"
                              << std::flush;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    std::map<Outcome, unsigned long> counts;
    std::map<std::string, std::pair<unsigned long, uint32_t>> refusals;  // count, first seed
    std::map<std::string, std::pair<unsigned long, uint32_t>> clang_failures, link_failures;
    for (unsigned long i = 0; i < count; ++i) {
        ++counts[results[i].outcome];
        auto* by_message = results[i].outcome == Outcome::refused        ? &refusals
                           : results[i].outcome == Outcome::clang_failed ? &clang_failures
                           : results[i].outcome == Outcome::link_failed  ? &link_failures
                                                                         : nullptr;
        if (by_message) {
            auto& entry = (*by_message)[results[i].detail];
            if (entry.first++ == 0) {
                entry.second = static_cast<uint32_t>(seed + i);
            }
        }
    }
    auto line = [&](const char* what, Outcome outcome) {
        printf("  %-36s %6lu\n", what, counts[outcome]);
    };
    auto messages = [](const std::map<std::string, std::pair<unsigned long, uint32_t>>& list) {
        for (const auto& [message, entry] : list) {
            printf("    %6lu  %s (first seed %u)\n", entry.first, message.c_str(), entry.second);
        }
    };
    line("agree", Outcome::agree);
    line("clang failed", Outcome::clang_failed);
    messages(clang_failures);
    line("refused by the translator", Outcome::refused);
    messages(refusals);
    line("link failed", Outcome::link_failed);
    messages(link_failures);
    line("over the limit on the MSP430", Outcome::msp430_time_out);
    line("went astray on the MSP430", Outcome::msp430_astray);
    line("over the limit on the 8086 only", Outcome::x86_time_out);
    line("mismatch", Outcome::mismatch);
    fflush(stdout);
    if (counts[Outcome::mismatch] || counts[Outcome::x86_time_out]) {
        std::cerr << "csmith differential: the 8086 disagrees with the MSP430 (seeds above)\n";
        return 1;
    }
    if (counts[Outcome::agree] == 0) {
        std::cerr << "csmith differential: no program was compared\n";
        return 1;
    }
    return 0;
}
