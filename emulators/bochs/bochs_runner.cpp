#include "emulators/bochs/bochs_runner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "emulators/process/headless_process.h"
#include "host/message_text.h"

namespace bochs {

namespace {

namespace fs = std::filesystem;

constexpr char IMAGE_A[] = "a.img";
constexpr char IMAGE_B[] = "b.img";

// An answer of the debugger comes at once; one that does not come is a
// Bochs that hangs or is gone.
constexpr int ANSWER_WITHIN_MS = 10000;

// The BIOS's keyboard buffer: head and tail (offsets from 0040:0000), and
// the buffer's start and end.
constexpr uint32_t KEYBOARD_HEAD = 0x41A;
constexpr uint32_t KEYBOARD_TAIL = 0x41C;
constexpr uint32_t KEYBOARD_START = 0x480;
constexpr uint32_t KEYBOARD_END = 0x482;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The machine behind Bochs's debugger.
class BochsMachine : public booted::Machine {
  public:
    BochsMachine(const emulators::ChildPipes& child, fs::path folder)
        : child_(child), folder_(std::move(folder)) {}

    // The first prompt, before the machine has run at all.
    bool started() { return answer().has_value(); }

    bool pause() override {
        if (!running_) {
            return true;
        }
        if (kill(child_.pid, SIGINT) != 0) {
            error_ = std::string("cannot stop Bochs: ") + std::strerror(errno);
            return false;
        }
        running_ = false;
        return answer().has_value();
    }
    bool resume() override {
        if (!say("c")) {
            return false;
        }
        running_ = true;
        return true;
    }
    std::optional<std::vector<uint8_t>> read(uint32_t address, uint32_t size) override {
        const fs::path file = folder_ / "memory.bin";
        std::error_code ignored;
        fs::remove(file, ignored);
        if (!command("writemem \"" + file.string() + "\" " + hex(address) + " " +
                     std::to_string(size))) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        if (bytes.size() != size) {
            error_ = "writemem wrote " + std::to_string(bytes.size()) + " bytes of " +
                     std::to_string(size);
            return std::nullopt;
        }
        return bytes;
    }
    // As the BIOS's keyboard interrupt does: the key's word at the tail, the
    // tail one word on (wrapping at the buffer's end), unless that would
    // reach the head: a full buffer drops the key.
    bool press(const dosbox::Key& key) override {
        const std::optional<std::vector<uint8_t>> data = read(KEYBOARD_HEAD, 0x6A);
        if (!data) {
            return false;
        }
        const auto word = [&](uint32_t address) {
            const size_t at = address - KEYBOARD_HEAD;
            return static_cast<uint16_t>((*data)[at] | (*data)[at + 1] << 8);
        };
        const uint16_t head = word(KEYBOARD_HEAD), tail = word(KEYBOARD_TAIL);
        const uint16_t start = word(KEYBOARD_START), end = word(KEYBOARD_END);
        uint16_t next = static_cast<uint16_t>(tail + 2);
        if (next >= end) {
            next = start;
        }
        if (next == head) {
            ++dropped_;
            return true;
        }
        const uint16_t pressed = static_cast<uint16_t>(key.scan << 8 | key.character);
        return command("setpmem " + hex(0x400u + tail) + " 2 " + hex(pressed)) &&
               command("setpmem " + hex(KEYBOARD_TAIL) + " 2 " + hex(next));
    }
    std::optional<double> seconds() override {
        const std::optional<std::string> said = command("ptime");
        std::smatch found;
        if (!said || !std::regex_search(*said, found, std::regex("ptime: ([0-9]+)"))) {
            if (said) {
                error_ = "ptime said: " + *said;
            }
            return std::nullopt;
        }
        return std::stod(found[1]) / INSTRUCTIONS_PER_SECOND;
    }
    void quit() override {
        if (running_) {
            pause();
        }
        say("q");
    }
    std::string error() const override { return error_; }
    unsigned dropped() const { return dropped_; }

  private:
    bool say(const std::string& line) {
        const std::string text = line + "\n";
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t wrote = write(child_.to_child, text.data() + sent, text.size() - sent);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                error_ = std::string("cannot write to Bochs's debugger: ") + std::strerror(errno);
                return false;
            }
            sent += static_cast<size_t>(wrote);
        }
        return true;
    }
    std::optional<std::string> command(const std::string& line) {
        return say(line) ? answer() : std::nullopt;
    }
    // What the debugger wrote up to its next prompt, "<bochs:N> ".
    std::optional<std::string> answer() {
        static const std::regex PROMPT("<bochs:[0-9]+> ");
        for (;;) {
            std::smatch found;
            if (std::regex_search(buffer_, found, PROMPT)) {
                std::string said = found.prefix();
                buffer_ = found.suffix();
                return said;
            }
            pollfd readable = {child_.from_child, POLLIN, 0};
            const int ready = poll(&readable, 1, ANSWER_WITHIN_MS);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                error_ = ready == 0 ? "Bochs's debugger did not answer" : std::strerror(errno);
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t got = ::read(child_.from_child, chunk, sizeof chunk);
            if (got <= 0) {
                error_ = "Bochs ended";
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    emulators::ChildPipes child_;
    fs::path folder_;
    bool running_ = false;
    std::string buffer_;
    std::string error_;
    unsigned dropped_ = 0;
};

// A write to a debugger that has gone fails with EPIPE on this thread
// instead of ending the program.
void ignore_broken_pipes_here() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

}  // namespace

std::string configuration(const Bench& bench) {
    std::string text =
        "megs: 2\n"
        "romimage: file=" +
        (bench.share / "BIOS-bochs-latest").string() +
        "\n"
        "vgaromimage: file=" +
        (bench.share / "VGABIOS-lgpl-latest").string() +
        "\n"
        "cpu: model=pentium, ips=" +
        std::to_string(INSTRUCTIONS_PER_SECOND) +
        "\n"
        // Emulated time from the instructions, never the host's clock; the
        // machine's clock at midnight, so that its ticks start near 0.
        "clock: sync=none, time0=946684800\n"
        "floppya: 360k=" +
        (bench.folder / IMAGE_A).string() + ", status=inserted\n";
    if (bench.drive_b) {
        text += "floppyb: 360k=" + (bench.folder / IMAGE_B).string() + ", status=inserted\n";
    }
    text +=
        "boot: floppy\n"
        "floppy_bootsig_check: disabled=0\n"
        "display_library: rfb, options=\"timeout=0\"\n"
        "mouse: enabled=0\n"
        "speaker: enabled=1, mode=gui\n"
        "log: " +
        (bench.folder / "bochs-events.log").string() +
        "\n"
        "panic: action=fatal\n"
        "error: action=report\n"
        "info: action=ignore\n"
        "debug: action=ignore\n";
    return text;
}

std::string missing(const Bench& bench) {
    std::string text;
    for (const char* name : {"BIOS-bochs-latest", "VGABIOS-lgpl-latest"}) {
        std::error_code code;
        if (!fs::exists(bench.share / name, code)) {
            text += "  " + (bench.share / name).string() +
                    " (scripts/setup.sh installs bochsbios and vgabios)\n";
        }
    }
    return text;
}

booted::Result run_image(const Bench& bench, const booted::Watch& watch,
                         const booted::Scenario& scenario) {
    booted::Result result;
    std::error_code code;
    fs::copy_file(bench.image, bench.folder / IMAGE_A, fs::copy_options::overwrite_existing, code);
    if (!code && bench.drive_b) {
        fs::copy_file(*bench.drive_b, bench.folder / IMAGE_B, fs::copy_options::overwrite_existing,
                      code);
    }
    if (code) {
        result.error =
            "cannot copy the disk images into " + bench.folder.string() + ": " + code.message();
        return result;
    }
    const fs::path rc = bench.folder / "bochsrc";
    std::ofstream(rc) << configuration(bench);

    emulators::HeadlessLaunch launch;
    launch.arguments = {bench.bochs.string(), "-q", "-f", rc.string()};
    launch.folder = bench.folder;
    launch.work_in_folder = true;
    launch.log = bench.folder / "bochs.log";
    launch.wall_limit = bench.wall_limit;
    launch.piped = true;
    launch.converse = [&](const emulators::ChildPipes& child) {
        ignore_broken_pipes_here();
        BochsMachine machine(child, bench.folder);
        if (!machine.started()) {
            result.error = "Bochs's debugger did not start: " + machine.error();
            return;
        }
        result = booted::run(machine, watch, scenario);
        result.run.report.keys_dropped = static_cast<uint8_t>(machine.dropped());
        machine.quit();
    };
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    if (const std::optional<std::string> why =
            emulators::why_it_did_not_end(end, "Bochs", bench.wall_limit)) {
        if (result.error.empty()) {
            result.error = *why;
        }
    }
    if (!result.error.empty()) {
        std::ifstream log(launch.log);
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        if (!text.empty()) {
            result.error += "; Bochs said:\n" + host::shown_lines(text);
        }
    }
    return result;
}

}  // namespace bochs
