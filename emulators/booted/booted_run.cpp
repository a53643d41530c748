#include "emulators/booted/booted_run.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/message_text.h"

namespace booted {

namespace {

// The BIOS data area, and what of it tells the screen and the time.
constexpr uint32_t BIOS_DATA = 0x400;
constexpr uint32_t BIOS_DATA_SIZE = 0x100;
constexpr unsigned VIDEO_MODE = 0x49;
constexpr unsigned PAGE_START = 0x4E;        // offset of the active page in video memory
constexpr unsigned CURSOR_POSITIONS = 0x50;  // column, row for each of 8 pages
constexpr unsigned CURSOR_SHAPE = 0x60;      // end line, start line
constexpr unsigned ACTIVE_PAGE = 0x62;
constexpr unsigned TICKS = 0x6C;  // timer ticks since midnight, low word first

uint16_t word_at(const std::vector<uint8_t>& bytes, unsigned offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

bool shows(const harness::Screen& screen, const std::string& text) {
    for (const std::string& row : rows_of(screen)) {
        if (row.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether any cell holds a character: a cleared screen is not one of the
// program's.
bool shows_anything(const harness::Screen& screen) {
    for (unsigned cell = 0; cell < harness::SCREEN_BYTES; cell += 2) {
        if (screen.cells[cell] != ' ' && screen.cells[cell] != 0) {
            return true;
        }
    }
    return false;
}

bool same(const harness::Screen& a, const harness::Screen& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// A screen counts once the machine's looks in a row saw it over an
// emulated millisecond: one that the host starves for a moment must
// not leave a half-drawn screen.
constexpr double SETTLED_SECONDS = 0.001;
// A key is read once a blink cycle of the halt prompt (20 ticks), so a key
// just pressed may still end the wait.
constexpr uint32_t READ_WITHIN = 25;

// One run's looks at the machine, and what they have seen so far.
class Looks {
  public:
    Looks(Machine& machine, const Watch& watch, const Scenario& scenario)
        : machine_(machine), watch_(watch), scenario_(scenario) {
        result_.marks.assign(scenario.marks.size(), std::nullopt);
        result_.marks_after.assign(scenario.marks.size(), 0.0);
        report_.outcome = harness::CHILD_STOPPED;
    }

    Result run() {
        for (;;) {
            if (look() != After::GoOn) {
                return result_;
            }
            if (!machine_.resume()) {
                fail("cannot let the machine go on");
                return result_;
            }
            if (machine_.runs_between_looks()) {
                std::this_thread::sleep_for(scenario_.poll);
            }
        }
    }

  private:
    enum class After { GoOn, Over, Failed };

    After fail(const std::string& what) {
        result_.error = what + ": " + machine_.error();
        return After::Failed;
    }

    // One look at the paused machine.
    After look() {
        if (!machine_.pause()) {
            return fail("cannot stop the machine");
        }
        uint16_t ticks = 0;
        const std::optional<harness::Screen> screen = read_screen(machine_, ticks);
        const std::optional<double> seconds = machine_.seconds();
        if (!screen || !seconds) {
            return fail("cannot read the machine");
        }
        if (!typed_ahead_) {
            if (const After after = read_rom_and_type_ahead(); after != After::GoOn) {
                return after;
            }
        }
        time_marks(*screen, *seconds);
        note_start(*screen, *seconds, ticks);
        previous_seconds_ = *seconds;
        const bool settled = settles(*screen, *seconds);
        // The end is a whole line, said once: it counts at the first look,
        // as a machine halted after it may race through time before the
        // next (Bochs, stepped).
        if (const std::optional<int> code = watch_.ended(*screen)) {
            report_.outcome = harness::CHILD_ENDED;
            report_.return_code = static_cast<uint8_t>(*code);
            result_.end_screen = screen;
            result_.end_seconds = *seconds;
            return After::Over;
        }
        if (settled && !result_.started) {
            if (std::optional<std::string> why = watch_.failed(*screen)) {
                result_.boot_error = why;
                result_.end_screen = screen;
                result_.end_seconds = *seconds;
                return After::Over;
            }
        } else if (settled) {
            // A cleared screen (a mode set's, on the way out) is shown
            // with the others only when every screen is asked for.
            keep(*screen, shows_anything(*screen) ? harness::ON_KEY_WAIT : harness::ON_CLEARED);
        }
        // The screen a mode set is about to clear, which no later look would
        // see (the pass screen of a run without its key wait).
        if (result_.started && machine_.stopped_at_mode_set() && shows_anything(*screen)) {
            keep(*screen, harness::ON_MODE_SET);
        }
        if (!result_.started) {
            return After::GoOn;
        }
        if (!press_due_keys()) {
            return fail("cannot press a key");
        }
        if (stops_here(settled)) {
            result_.end_seconds = *seconds;
            return After::Over;
        }
        return After::GoOn;
    }

    // What the program reads of the ROM to tell the model, read at the first
    // look, and the keys typed ahead.
    After read_rom_and_type_ahead() {
        const std::optional<std::vector<uint8_t>> model_byte = machine_.read(0xFFFFE, 1);
        const std::optional<std::vector<uint8_t>> signature = machine_.read(0xFDFF0, 15);
        if (!model_byte || !signature) {
            return fail("cannot read the ROM");
        }
        report_.rom_model_byte = (*model_byte)[0];
        std::memcpy(report_.rom_signature, signature->data(), sizeof report_.rom_signature);
        report_.rom_model_code = (*signature)[14];
        for (const sim::Key& key : scenario_.keys.typed_ahead) {
            if (!machine_.press({key.character, key.scan})) {
                return fail("cannot press a key");
            }
        }
        typed_ahead_ = true;
        return After::GoOn;
    }

    void time_marks(const harness::Screen& screen, double seconds) {
        for (size_t i = 0; i < scenario_.marks.size(); ++i) {
            if (!result_.marks[i] && shows(screen, scenario_.marks[i])) {
                result_.marks[i] = seconds;
                result_.marks_after[i] = previous_seconds_;
            }
        }
    }

    // The program's first screen starts its ticks; after it, the ticks are
    // counted from there.
    void note_start(const harness::Screen& screen, double seconds, uint16_t ticks) {
        if (!result_.started && watch_.started(screen)) {
            result_.started = true;
            result_.start_seconds = seconds;
            start_tick_ = ticks;
            machine_.watch_video_calls();
        }
        if (result_.started) {
            program_tick_ = static_cast<uint16_t>(ticks - start_tick_);
            report_.progress.ticks = static_cast<uint16_t>(program_tick_);
        }
    }

    // Whether the screen has looked the same long enough to count.
    bool settles(const harness::Screen& screen, double seconds) {
        if (previous_ && same(*previous_, screen)) {
            ++looks_alike_;
        } else {
            looks_alike_ = 1;
            alike_since_ = seconds;
        }
        previous_ = screen;
        return looks_alike_ >= machine_.looks_to_settle() &&
               seconds - alike_since_ >= SETTLED_SECONDS;
    }

    // A screen of the program's, kept unless it repeats the one before;
    // the first time it shows, it is new.
    void keep(const harness::Screen& shown, harness::Reason reason) {
        if (!result_.run.snapshots.empty() && same(result_.run.snapshots.back().screen, shown)) {
            return;
        }
        dosbox::Snapshot snapshot;
        snapshot.reason = reason;
        snapshot.progress = report_.progress;
        snapshot.screen = shown;
        result_.run.snapshots.push_back(snapshot);
        if (std::none_of(seen_.begin(), seen_.end(),
                         [&](const harness::Screen& s) { return same(s, shown); })) {
            seen_.push_back(shown);
            last_new_ = program_tick_;
        }
    }

    // The timed keys whose tick has come; false when the machine took one not.
    bool press_due_keys() {
        const std::vector<sim::TimedKey>& timed = scenario_.keys.timed;
        while (next_key_ < timed.size() && timed[next_key_].tick <= program_tick_) {
            if (!machine_.press({timed[next_key_].key.character, timed[next_key_].key.scan})) {
                return false;
            }
            ++report_.keys_released;
            last_key_ = program_tick_;
            ++next_key_;
        }
        return true;
    }

    // A key wait no scripted key will end, or the tick limit. (A screen still
    // changing may be a new one.)
    bool stops_here(bool settled) {
        if (scenario_.stop_at_key_wait_in_vain && settled &&
            next_key_ == scenario_.keys.timed.size() &&
            program_tick_ >= last_new_ + harness::KEY_WAIT_IN_VAIN_TICKS &&
            program_tick_ >= last_key_ + READ_WITHIN) {
            report_.outcome = harness::CHILD_WAITED_IN_VAIN;
            return true;
        }
        return settled && program_tick_ >= scenario_.tick_limit;
    }

    Machine& machine_;
    const Watch& watch_;
    const Scenario& scenario_;
    Result result_;
    harness::Report& report_ = result_.run.report;
    double previous_seconds_ = 0;
    std::optional<harness::Screen> previous_;
    unsigned looks_alike_ = 0;
    double alike_since_ = 0;
    std::vector<harness::Screen> seen_;  // every settled screen of the program
    uint16_t start_tick_ = 0;
    uint32_t program_tick_ = 0, last_new_ = 0, last_key_ = 0;
    size_t next_key_ = 0;
    bool typed_ahead_ = false;
};

}  // namespace

std::optional<harness::Screen> read_screen(Machine& machine, uint16_t& ticks) {
    const std::optional<std::vector<uint8_t>> data = machine.read(BIOS_DATA, BIOS_DATA_SIZE);
    if (!data || data->size() != BIOS_DATA_SIZE) {
        return std::nullopt;
    }
    harness::Screen screen{};
    screen.video_mode = (*data)[VIDEO_MODE];
    screen.page = (*data)[ACTIVE_PAGE] & 7;
    screen.cursor_column = (*data)[CURSOR_POSITIONS + 2 * screen.page];
    screen.cursor_row = (*data)[CURSOR_POSITIONS + 2 * screen.page + 1];
    screen.cursor_shape = word_at(*data, CURSOR_SHAPE);
    ticks = word_at(*data, TICKS);
    // The monochrome adapter's memory in mode 7, the colour adapter's else.
    const uint32_t base = screen.video_mode == 7 ? 0xB0000 : 0xB8000;
    const std::optional<std::vector<uint8_t>> cells =
        machine.read(base + word_at(*data, PAGE_START), harness::SCREEN_BYTES);
    if (!cells || cells->size() != harness::SCREEN_BYTES) {
        return std::nullopt;
    }
    std::memcpy(screen.cells, cells->data(), harness::SCREEN_BYTES);
    return screen;
}

std::vector<std::string> rows_of(const harness::Screen& screen) {
    std::vector<std::string> rows;
    for (unsigned row = 0; row < harness::SCREEN_ROWS; ++row) {
        std::string text;
        for (unsigned column = 0; column < harness::SCREEN_COLUMNS; ++column) {
            text += static_cast<char>(screen.cells[2 * (row * harness::SCREEN_COLUMNS + column)]);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
            text.pop_back();
        }
        rows.push_back(text);
    }
    return rows;
}

Result run(Machine& machine, const Watch& watch, const Scenario& scenario) {
    return Looks(machine, watch, scenario).run();
}

void note_emulator_end(Result& result, const emulators::ProcessEnd& end, const std::string& name,
                       std::chrono::seconds wall_limit, const std::filesystem::path& log) {
    if (const std::optional<std::string> why =
            emulators::why_it_did_not_end(end, name, wall_limit)) {
        if (result.error.empty()) {
            result.error = *why;
        }
    }
    if (!result.error.empty()) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (!text.empty()) {
            result.error += "; " + name + " said:\n" + host::shown_lines(text);
        }
    }
}

}  // namespace booted
