/*
 * Starts QEMU on one or two floppy images and drives the machine in it over its monitor socket.
 * run_image() builds the command line and hands run_headless() a conversation to hold with the
 * child: connect, wrap the connection in a Machine, let booted::run() play the scenario on it,
 * then quit. The Machine and its monitor live only as long as that conversation. The result is
 * filled there and then completed from the way the process ended.
 */
#include "emulators/qemu/qemu_runner.h"

#include <fstream>
#include <iterator>
#include <thread>

#include "emulators/process/headless_process.h"
#include "emulators/qemu/qemu_keys.h"
#include "emulators/qemu/qmp_client.h"

namespace qemu {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The machine behind QEMU's monitor. QEMU starts stopped (-S); the time the
// machine ran is added up between each `cont` and the `stop` after it.
class QemuMachine : public booted::Machine {
  public:
    QemuMachine(QmpClient& monitor, fs::path folder)
        : monitor_(monitor), folder_(std::move(folder)) {}

    // Does nothing on a stopped machine, so the time of one stretch is not added twice.
    bool pause() override {
        if (!running_) {
            return true;
        }
        if (!monitor_.execute("stop")) {
            return false;
        }
        // Counted once stop has been answered; a failed stop leaves the machine taken as running
        // and its stretch open.
        ran_ += Clock::now() - since_;
        running_ = false;
        return true;
    }
    bool resume() override {
        if (!monitor_.execute("cont")) {
            return false;
        }
        // The stretch starts once cont has been answered, so a failed cont starts none.
        since_ = Clock::now();
        running_ = true;
        return true;
    }
    std::optional<std::vector<uint8_t>> read(uint32_t address, uint32_t size) override {
        // QEMU writes the memory into this file itself and its answer carries no data, so the path
        // must mean the same to both processes. Every read uses the same name.
        const fs::path file = folder_ / "memory.bin";
        if (!monitor_.execute("pmemsave",
                              {{"val", address}, {"size", size}, {"filename", file.string()}})) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // Bytes are handed on only at the full size, so a caller can index up to the size it asked
        // for.
        if (bytes.size() != size) {
            error_ = "pmemsave wrote " + std::to_string(bytes.size()) + " bytes of " +
                     std::to_string(size);
            return std::nullopt;
        }
        return bytes;
    }
    bool press(const dosbox::Key& key) override {
        const std::optional<std::vector<std::string>> qcodes = qcodes_of(key);
        if (!qcodes) {
            error_ = "no key of a PC keyboard gives character " + hex(key.character) +
                     " with scan code " + hex(key.scan);
            pressed_error_ = true;
            return false;
        }
        // The keys of the array are held down together: for 'A' they are shift and a, in the order
        // qcodes_of() gave them.
        nlohmann::json keys = nlohmann::json::array();
        for (const std::string& qcode : *qcodes) {
            keys.push_back({{"type", "qcode"}, {"data", qcode}});
        }
        // QEMU drops keyboard events while the machine is stopped, the
        // release too: the machine runs while the key goes down and up.
        const bool was_running = running_;
        // A machine found stopped is started for the key and stopped again below, and this short
        // run counts in seconds() like any other.
        if (!was_running && !resume()) {
            return false;
        }
        if (!monitor_.execute("send-key", {{"keys", keys}, {"hold-time", KEY_HELD_MS}})) {
            return false;
        }
        // send-key does not wait for the release, so the thread sleeps 6 ms, three times the 2 ms
        // hold, before the machine may be stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * KEY_HELD_MS));
        return was_running || pause();
    }
    std::optional<double> seconds() override {
        // The open stretch is added without closing it: 2 s from earlier stretches and 0.5 s since
        // the last cont give 2.5.
        const Clock::duration ran = ran_ + (running_ ? Clock::now() - since_ : Clock::duration{});
        return std::chrono::duration<double>(ran).count();
    }
    void quit() override { monitor_.execute("quit"); }
    std::string error() const override { return pressed_error_ ? error_ : monitor_.error(); }
    // QEMU's clock is the host's: a vCPU thread the host starves for a look
    // or two still sees time pass.
    unsigned looks_to_settle() const override { return 3; }

  private:
    static constexpr int KEY_HELD_MS = 2;
    // The high four bits pick the first digit and the low four the second: 30 is 1 and 14, so it
    // gives "1Eh".
    static std::string hex(uint8_t value) {
        constexpr char DIGITS[] = "0123456789ABCDEF";
        return std::string{DIGITS[value >> 4], DIGITS[value & 15]} + "h";
    }
    QmpClient& monitor_;
    fs::path folder_;
    bool running_ = false;
    Clock::time_point since_;
    Clock::duration ran_{};
    std::string error_;
    bool pressed_error_ = false;
};

// Index 0 is drive A: and 1 is drive B:. Naming the format keeps QEMU from guessing it from the
// image's contents.
std::string floppy(const fs::path& image, int index) {
    return "file=" + image.string() + ",format=raw,if=floppy,index=" + std::to_string(index) +
           ",snapshot=on";
}

}  // namespace

std::string cpu_name(Cpu cpu) {
    return cpu == Cpu::Pentium ? "pentium" : "486";
}

booted::Result run_image(const Bench& bench, const booted::Watch& watch,
                         const booted::Scenario& scenario) {
    const fs::path socket = bench.folder / "qmp.sock";
    emulators::HeadlessLaunch launch;
    launch.arguments = {bench.qemu.string(),
                        "-M",
                        "isapc",
                        "-cpu",
                        cpu_name(bench.cpu),
                        "-m",
                        "1",
                        "-display",
                        "none",
                        "-nodefaults",
                        "-vga",
                        "std",
                        "-boot",
                        "a",
                        "-drive",
                        floppy(bench.image, 0)};
    if (bench.drive_b) {
        launch.arguments.insert(launch.arguments.end(), {"-drive", floppy(*bench.drive_b, 1)});
    }
    // With wait=off QEMU does not hold up its start for a client, and -S keeps the processor
    // stopped until the first cont, so nothing of the boot is missed while the monitor connects.
    launch.arguments.insert(launch.arguments.end(),
                            {"-qmp", "unix:" + socket.string() + ",server=on,wait=off", "-S"});
    launch.folder = bench.folder;
    launch.log = bench.folder / "qemu.log";
    launch.wall_limit = bench.wall_limit;
    booted::Result result;
    // Runs on another thread and writes to result by reference, so result is read only after
    // run_headless() has returned.
    launch.converse = [&](const emulators::ChildPipes&) {
        QmpClient monitor;
        if (!monitor.connect(socket, std::chrono::seconds(10))) {
            result.error = monitor.error();
            return;
        }
        QemuMachine machine(monitor, bench.folder);
        result = booted::run(machine, watch, scenario);
        // Sent whether or not the scenario succeeded, so that QEMU can end by itself before the
        // wall limit.
        machine.quit();
    };
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    booted::note_emulator_end(result, end, "QEMU", bench.wall_limit, launch.log);
    return result;
}

}  // namespace qemu
