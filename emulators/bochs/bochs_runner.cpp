#include "emulators/bochs/bochs_runner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "emulators/process/headless_process.h"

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

    // The machine runs a slice, stepped, or up to the next call of the
    // video service that is watched, whichever comes first: the same run
    // every time, and no signal that could cross a prompt. A slice is
    // counted in instructions, and a machine that halts for its interrupts
    // runs few of them while its time races on: each slice is sized from the
    // time the one before took, so that it lasts about SLICE_TICKS.
    bool pause() override {
        if (!running_) {
            return true;
        }
        running_ = false;
        at_video_call_ = false;
        const std::optional<std::string> said = command("s " + std::to_string(slice_));
        if (!said) {
            return false;
        }
        at_video_call_ = said->find("Breakpoint") != std::string::npos;
        const uint64_t before = ticks_;
        if (!read_ticks()) {
            return false;
        }
        const uint64_t took = ticks_ - before;
        if (!at_video_call_ && took > 0) {
            const uint64_t sized = static_cast<uint64_t>(slice_) * SLICE_TICKS / took;
            slice_ = static_cast<unsigned>(std::clamp<uint64_t>(sized, 1, SLICE_TICKS));
        }
        return true;
    }
    bool resume() override {
        running_ = true;
        return true;
    }
    bool runs_between_looks() const override { return false; }
    // A breakpoint where the interrupt vector of int 10h points.
    bool watch_video_calls() override {
        const std::optional<std::vector<uint8_t>> vector = read(0x10 * 4, 4);
        if (!vector) {
            return false;
        }
        const uint32_t offset = (*vector)[0] | (*vector)[1] << 8;
        const uint32_t segment = (*vector)[2] | (*vector)[3] << 8;
        return command("lb " + hex(segment * 16 + offset)).has_value();
    }
    bool stopped_at_mode_set() override {
        if (!at_video_call_) {
            return false;
        }
        const std::optional<std::string> said = command("r");
        std::smatch found;
        if (!said || !std::regex_search(*said, found, std::regex("rax: [0-9a-f]+_([0-9a-f]{8})"))) {
            return false;
        }
        const unsigned long ax = std::stoul(found[1], nullptr, 16) & 0xFFFF;
        return (ax >> 8) == 0x00;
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
        if (!ticks_read_ && !read_ticks()) {
            return std::nullopt;
        }
        return static_cast<double>(ticks_) / INSTRUCTIONS_PER_SECOND;
    }
    void quit() override { say("q"); }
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
    // Bochs's clock, which counts an instruction a tick.
    bool read_ticks() {
        const std::optional<std::string> said = command("ptime");
        std::smatch found;
        if (!said || !std::regex_search(*said, found, std::regex("ptime: ([0-9]+)"))) {
            if (said) {
                error_ = "ptime said: " + *said;
            }
            return false;
        }
        ticks_ = std::stoull(found[1]);
        ticks_read_ = true;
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

    // Bochs's ticks a slice: ten emulated milliseconds, well inside a timer
    // tick, as QEMU's looks are ten milliseconds apart.
    static constexpr unsigned SLICE_TICKS = INSTRUCTIONS_PER_SECOND / 100;

    emulators::ChildPipes child_;
    fs::path folder_;
    bool running_ = false;
    bool at_video_call_ = false;
    unsigned slice_ = SLICE_TICKS;  // instructions
    uint64_t ticks_ = 0;
    bool ticks_read_ = false;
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
    booted::note_emulator_end(result, end, "Bochs", bench.wall_limit, launch.log);
    return result;
}

}  // namespace bochs
