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
    Result result;
    result.marks.assign(scenario.marks.size(), std::nullopt);
    result.marks_after.assign(scenario.marks.size(), 0.0);
    double previous_seconds = 0;
    harness::Report& report = result.run.report;
    report.outcome = harness::CHILD_STOPPED;
    const auto fail = [&](const std::string& what) {
        result.error = what + ": " + machine.error();
        return result;
    };

    // A screen counts once the machine's looks in a row saw it over an
    // emulated millisecond: one that the host starves for a moment must
    // not leave a half-drawn screen.
    constexpr double SETTLED_SECONDS = 0.001;
    std::optional<harness::Screen> previous;
    unsigned looks_alike = 0;
    double alike_since = 0;
    std::vector<harness::Screen> seen;  // every settled screen of the program
    uint16_t start_tick = 0;
    uint32_t program_tick = 0, last_new = 0, last_key = 0;
    size_t next_key = 0;
    bool typed_ahead = false;
    for (;;) {
        if (!machine.pause()) {
            return fail("cannot stop the machine");
        }
        uint16_t ticks = 0;
        const std::optional<harness::Screen> screen = read_screen(machine, ticks);
        const std::optional<double> seconds = machine.seconds();
        if (!screen || !seconds) {
            return fail("cannot read the machine");
        }
        if (!typed_ahead) {
            // What the program reads of the ROM to tell the model.
            const std::optional<std::vector<uint8_t>> model_byte = machine.read(0xFFFFE, 1);
            const std::optional<std::vector<uint8_t>> signature = machine.read(0xFDFF0, 15);
            if (!model_byte || !signature) {
                return fail("cannot read the ROM");
            }
            report.rom_model_byte = (*model_byte)[0];
            std::memcpy(report.rom_signature, signature->data(), sizeof report.rom_signature);
            report.rom_model_code = (*signature)[14];
            for (const sim::Key& key : scenario.keys.typed_ahead) {
                if (!machine.press({key.character, key.scan})) {
                    return fail("cannot press a key");
                }
            }
            typed_ahead = true;
        }
        for (size_t i = 0; i < scenario.marks.size(); ++i) {
            if (!result.marks[i] && shows(*screen, scenario.marks[i])) {
                result.marks[i] = *seconds;
                result.marks_after[i] = previous_seconds;
            }
        }
        if (!result.started && watch.started(*screen)) {
            result.started = true;
            result.start_seconds = *seconds;
            start_tick = ticks;
            machine.watch_video_calls();
        }
        // A screen of the program's, kept unless it repeats the one before;
        // the first time it shows, it is new.
        const auto keep = [&](const harness::Screen& shown, harness::Reason reason) {
            if (!result.run.snapshots.empty() && same(result.run.snapshots.back().screen, shown)) {
                return;
            }
            dosbox::Snapshot snapshot;
            snapshot.reason = reason;
            snapshot.progress = report.progress;
            snapshot.screen = shown;
            result.run.snapshots.push_back(snapshot);
            if (std::none_of(seen.begin(), seen.end(),
                             [&](const harness::Screen& s) { return same(s, shown); })) {
                seen.push_back(shown);
                last_new = program_tick;
            }
        };
        if (result.started) {
            program_tick = static_cast<uint16_t>(ticks - start_tick);
            report.progress.ticks = static_cast<uint16_t>(program_tick);
        }
        previous_seconds = *seconds;
        if (previous && same(*previous, *screen)) {
            ++looks_alike;
        } else {
            looks_alike = 1;
            alike_since = *seconds;
        }
        const bool settled =
            looks_alike >= machine.looks_to_settle() && *seconds - alike_since >= SETTLED_SECONDS;
        previous = screen;
        // The end is a whole line, said once: it counts at the first look,
        // as a machine halted after it may race through time before the
        // next (Bochs, stepped).
        if (const std::optional<int> code = watch.ended(*screen)) {
            report.outcome = harness::CHILD_ENDED;
            report.return_code = static_cast<uint8_t>(*code);
            result.end_screen = screen;
            result.end_seconds = *seconds;
            break;
        }
        if (settled) {
            if (!result.started) {
                if (std::optional<std::string> why = watch.failed(*screen)) {
                    result.boot_error = why;
                    result.end_screen = screen;
                    result.end_seconds = *seconds;
                    break;
                }
            } else {
                // A cleared screen (a mode set's, on the way out) is shown
                // with the others only when every screen is asked for.
                keep(*screen, shows_anything(*screen) ? harness::ON_KEY_WAIT : harness::ON_CLEARED);
            }
        }
        // The screen a mode set is about to clear, which no later look would
        // see (the pass screen of a run without its key wait).
        if (result.started && machine.stopped_at_mode_set() && shows_anything(*screen)) {
            keep(*screen, harness::ON_MODE_SET);
        }
        if (result.started) {
            const std::vector<sim::TimedKey>& timed = scenario.keys.timed;
            while (next_key < timed.size() && timed[next_key].tick <= program_tick) {
                if (!machine.press({timed[next_key].key.character, timed[next_key].key.scan})) {
                    return fail("cannot press a key");
                }
                ++report.keys_released;
                last_key = program_tick;
                ++next_key;
            }
            // A key is read once a blink cycle of the halt prompt (20 ticks),
            // so a key just pressed may still end the wait.
            constexpr uint32_t READ_WITHIN = 25;
            // (A screen still changing may be a new one.)
            if (scenario.stop_at_key_wait_in_vain && settled && next_key == timed.size() &&
                program_tick >= last_new + harness::KEY_WAIT_IN_VAIN_TICKS &&
                program_tick >= last_key + READ_WITHIN) {
                report.outcome = harness::CHILD_WAITED_IN_VAIN;
                result.end_seconds = *seconds;
                break;
            }
            if (settled && program_tick >= scenario.tick_limit) {
                result.end_seconds = *seconds;
                break;
            }
        }
        if (!machine.resume()) {
            return fail("cannot let the machine go on");
        }
        if (machine.runs_between_looks()) {
            std::this_thread::sleep_for(scenario.poll);
        }
    }
    return result;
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
