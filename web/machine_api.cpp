// The C API of one simulated PC running the diagnostic, for the web page.
//
// A module instance holds one run: the page makes a new instance for every
// run, so the program's data starts at the load values that the module's
// data segments give it (docs/web-page.md says why).
//
// The program waits inside its own call stack, as on a PC. When the run has
// advanced the ticks it was asked for, the observer calls coptest_pause(),
// which Asyncify suspends: the call stack is saved, coptest_advance() returns
// to the page, and the page resumes it later through the wake-up function
// coptest_pause() left (web/coptest_machine.js does both).
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/diagnostic_run.h"
#include "record/fpu_outcomes.h"
#include "record/options.h"
#include "record/report.h"
#include "record/run_record.h"
#include "sim/machine.h"
#include "sim/video_bios.h"

// Suspends the program until the page wakes it (it must be named in
// ASYNCIFY_IMPORTS, or resuming the saved stack traps).
EM_JS(void, coptest_pause, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module["coptestWakeUp"] = wakeUp; }); });

namespace {

enum class State { Empty, Created, Running, Suspended, Ended };

// What the program shows and plays, as it happens, and when it has run far
// enough for this call of the page.
class PageRun final : public sim::Observer, public sim::RunListener {
  public:
    void time_advanced(sim::Machine& machine) override;
    // The page's keys come between advances: a blocking read just lets time
    // pass, as on a PC whose operator has not typed yet.
    bool key_needed(sim::Machine&) override { return true; }
    void screen_seen(const sim::SeenScreen& seen) override;
    void speaker_changed(const sim::SpeakerChange& change) override;

    uint64_t target_tick = 0;
    std::optional<std::string> kind;  // the coprocessor kind the screens named last
    std::vector<double> speaker;      // tick, sounding (0 or 1), divisor; taken by the page

  private:
    struct ReadScreen {
        std::vector<sim::Cell> cells;
        std::optional<std::string> kind;
    };
    std::array<ReadScreen, 4> read_screens_;
    std::size_t next_read_screen_ = 0;
};

struct Run {
    State state = State::Empty;
    host::Options options;
    sim::MachineConfig config;
    std::unique_ptr<sim::Machine> machine;
    const host::RecordingCoprocessor* recorder = nullptr;
    PageRun page;
    sim::RunResult result;
    bool interrupted = false;
    bool real_time = false;
};

Run& run() {
    static Run the_run;
    return the_run;
}

std::string& error_text() {
    static std::string text;
    return text;
}

void PageRun::time_advanced(sim::Machine& machine) {
    if (machine.ticks() >= target_tick) {
        run().state = State::Suspended;
        coptest_pause();
        run().state = State::Running;
    }
}

void PageRun::screen_seen(const sim::SeenScreen& seen) {
    // The halt prompt shows two screens by turns for as long as it waits:
    // each is read for the kind it names once.
    for (const ReadScreen& known : read_screens_) {
        if (known.cells == seen.screen.cells) {
            if (known.kind) {
                kind = known.kind;
            }
            return;
        }
    }
    ReadScreen& slot = read_screens_[next_read_screen_];
    next_read_screen_ = (next_read_screen_ + 1) % read_screens_.size();
    slot.cells = seen.screen.cells;
    slot.kind = host::kind_on_screen(seen.screen);
    if (slot.kind) {
        kind = slot.kind;
    }
}

void PageRun::speaker_changed(const sim::SpeakerChange& change) {
    speaker.push_back(static_cast<double>(change.clock) / sim::CLOCKS_PER_TICK);
    speaker.push_back(change.sounding ? 1 : 0);
    speaker.push_back(change.divisor);
}

host::RunSummary summary() {
    Run& r = run();
    return host::summarise_run(*r.machine, r.result, *r.recorder, r.interrupted, &r.page.kind);
}

const char* kept(std::string text) {
    static std::string buffer;
    buffer = std::move(text);
    return buffer.c_str();
}

bool refuse(std::string message) {
    error_text() = std::move(message);
    return false;
}

bool set_up(const char* profile, const char* fpu, const char* command_tail, int start_video_mode,
            int start_video_page, int video_bios) {
    Run& r = run();
    if (r.state != State::Empty) {
        return refuse(
            "this module instance has run the program once; a new run needs a new "
            "instance, whose data is at its load values");
    }
    host::Options& o = r.options;
    o.machine = profile;
    o.fpu = fpu;
    o.no_video_bios = video_bios == 0;
    const std::string tail = command_tail;
    // DOS stores the tail with its leading space; COMMAND.COM passes at most 126 characters.
    o.command_tail = tail.empty() ? "" : " " + tail;
    if (o.command_tail.size() > 126) {
        return refuse("the command tail holds more than the 126 characters DOS passes");
    }
    if (o.fpu == "native") {
        return refuse("the native coprocessor is the x86 host's own; the page has none");
    }
    if (o.no_video_bios) {
        if (start_video_mode >= 0 || start_video_page >= 0) {
            return refuse("a start video mode or page needs a BIOS video service");
        }
    } else {
        if (start_video_mode >= 0) {
            if (start_video_mode > 0xFF ||
                sim::video_mode_info(static_cast<uint8_t>(start_video_mode & 0x7F)) == nullptr) {
                return refuse("start video mode " + std::to_string(start_video_mode) +
                              " is none of 00h to 07h, 40h, 48h (80h added: the screen kept)");
            }
            o.start_video_mode = static_cast<uint8_t>(start_video_mode);
        }
        if (start_video_page >= 0) {
            if (start_video_page >= static_cast<int>(sim::VIDEO_PAGES)) {
                return refuse("start video page " + std::to_string(start_video_page) +
                              " is not 0 to 3");
            }
            o.start_video_page = static_cast<uint8_t>(start_video_page);
        }
    }
    std::string error;
    std::optional<sim::MachineConfig> config = host::machine_config(o, error);
    if (!config) {
        return refuse(error);
    }
    // The page's runs last as long as the operator likes, and nothing that
    // grows with their length is kept: the page takes what it shows as it goes.
    config->max_ticks = std::numeric_limits<uint64_t>::max();
    config->keep_history = false;
    r.config = *config;
    r.machine = std::make_unique<sim::Machine>(r.config);
    auto recorder = std::make_unique<host::RecordingCoprocessor>(sim::make_coprocessor(o.fpu));
    r.recorder = recorder.get();
    r.machine->set_coprocessor(std::move(recorder));
    r.machine->set_observer(&r.page);
    r.machine->set_listener(&r.page);
    r.state = State::Created;
    return true;
}

nlohmann::ordered_json choices() {
    nlohmann::ordered_json j;
    j["profiles"] = nlohmann::ordered_json::array();
    for (const sim::Profile& p : sim::profiles()) {
        j["profiles"].push_back({{"name", p.name}, {"description", p.description}});
    }
    j["default_profile"] = sim::DEFAULT_PROFILE;
    j["fpus"] = nlohmann::ordered_json::array();
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        const host::FpuOutcome* outcome = host::fpu_outcome(m.name);
        j["fpus"].push_back({{"name", m.name},
                             {"description", m.description},
                             {"leads_to", outcome ? std::string(outcome->shown) : ""}});
    }
    j["default_fpu"] = sim::default_fpu_model();
    return j;
}

}  // namespace

extern "C" {

// The profiles and coprocessor models this build offers, as JSON:
// {"profiles": [{name, description}], "fpus": [{name, description, leads_to}], ...}.
EMSCRIPTEN_KEEPALIVE const char* coptest_choices() {
    return kept(choices().dump());
}

// Loads the program on a PC of `profile` with coprocessor model `fpu`, the
// DOS command tail (without its leading space), the video mode and page it
// finds (-1: the default, 03h and 0) or no BIOS video service at all
// (video_bios 0). 1 when the machine is ready, 0 with coptest_error() set.
EMSCRIPTEN_KEEPALIVE int coptest_create(const char* profile, const char* fpu,
                                        const char* command_tail, int start_video_mode,
                                        int start_video_page, int video_bios) {
    return set_up(profile, fpu, command_tail, start_video_mode, start_video_page, video_bios) ? 1
                                                                                              : 0;
}

EMSCRIPTEN_KEEPALIVE const char* coptest_error() {
    return error_text().c_str();
}

// Whether the report says the run was paced to the wall clock.
EMSCRIPTEN_KEEPALIVE void coptest_set_real_time(int real_time) {
    run().real_time = real_time != 0;
}

// Presses the key a key-script item names ("F1", "ENTER", "t", "0x1B"): it
// goes into the BIOS keyboard buffer now, or is lost when the buffer is full,
// as on a PC. 1 when the name is one key, 0 with coptest_error() set.
EMSCRIPTEN_KEEPALIVE int coptest_press_key(const char* name) {
    Run& r = run();
    if (!r.machine || r.state == State::Ended) {
        refuse("no run is going");
        return 0;
    }
    std::string error;
    const std::optional<sim::KeyScript> script = sim::parse_key_script(name, error);
    if (!script) {
        refuse(error);
        return 0;
    }
    if (script->typed_ahead.size() != 1 || !script->timed.empty()) {
        refuse("\"" + std::string(name) + "\" is not one key");
        return 0;
    }
    r.machine->press_key(script->typed_ahead.front());
    return 1;
}

// Lets the run go on for `ticks` timer ticks. Returns 0 when the run has
// advanced them or ended; 1 when the program is suspended and the caller
// must call the wake-up function (Module.coptestWakeUp) for it to go on, which
// returns once the ticks have passed or the run has ended; -1 without a run.
EMSCRIPTEN_KEEPALIVE int coptest_advance(uint32_t ticks) {
    Run& r = run();
    switch (r.state) {
        case State::Empty:
        case State::Ended:
            return -1;
        case State::Running:
            error_text() = "coptest_advance was called from inside the run";
            return -1;
        case State::Created:
            r.page.target_tick = r.machine->ticks() + ticks;
            r.state = State::Running;
            r.result = host::run_diagnostic(*r.machine, r.options);
            r.state = State::Ended;
            return 0;
        case State::Suspended:
            r.page.target_tick = r.machine->ticks() + ticks;
            return 1;
    }
    return -1;
}

// Ends a run the operator breaks off; the report then says "interrupted".
EMSCRIPTEN_KEEPALIVE void coptest_stop() {
    Run& r = run();
    if (r.machine && r.state != State::Ended) {
        r.interrupted = true;
        r.result = sim::RunResult{sim::Ending::TickLimit, 0, "the page stopped the run"};
        r.state = State::Ended;
    }
}

EMSCRIPTEN_KEEPALIVE int coptest_ended() {
    return run().state == State::Ended ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double coptest_ticks() {
    return run().machine ? static_cast<double>(run().machine->ticks()) : 0;
}

// The screen as the operator sees it now, or after the end as they last saw
// it (before the program's final clear): bytes columns, rows, cursor column,
// cursor row, cursor visible, video mode, then character and attribute of
// each cell, row by row. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* coptest_screen() {
    static std::vector<uint8_t> view;
    Run& r = run();
    view.clear();
    if (!r.machine) {
        return nullptr;
    }
    const sim::Screen screen =
        r.state == State::Ended ? r.machine->last_seen_screen() : r.machine->visible_screen();
    view = {screen.columns,
            screen.rows,
            screen.cursor_column,
            screen.cursor_row,
            static_cast<uint8_t>(screen.cursor_visible ? 1 : 0),
            r.config.video_bios ? r.machine->video_mode() : uint8_t{0xFF}};
    for (const sim::Cell& cell : screen.cells) {
        view.push_back(cell.character);
        view.push_back(cell.attribute);
    }
    return view.data();
}

// The same screen as UTF-8 text, one line a row, trailing spaces removed.
EMSCRIPTEN_KEEPALIVE const char* coptest_screen_text() {
    Run& r = run();
    if (!r.machine) {
        return "";
    }
    return kept(r.state == State::Ended ? r.machine->last_seen_screen().text()
                                        : r.machine->visible_screen().text());
}

// The speaker's changes since the last call to coptest_take_speaker():
// coptest_speaker_count() triples of doubles at coptest_speaker_changes():
// the tick (fractional) it changed, 1 sounding or 0 silent, the divisor.
EMSCRIPTEN_KEEPALIVE unsigned coptest_speaker_count() {
    return static_cast<unsigned>(run().page.speaker.size() / 3);
}
EMSCRIPTEN_KEEPALIVE const double* coptest_speaker_changes() {
    return run().page.speaker.data();
}
EMSCRIPTEN_KEEPALIVE void coptest_take_speaker() {
    run().page.speaker.clear();
}

// "pass", "fail", "no coprocessor", "fake failure", or "" while unknown: the
// verdict as soon as the screen shows it.
EMSCRIPTEN_KEEPALIVE const char* coptest_verdict() {
    Run& r = run();
    if (!r.recorder) {
        return "";
    }
    const host::Verdict verdict =
        r.state == State::Ended ? summary().verdict : host::verdict_so_far(*r.recorder);
    return verdict == host::Verdict::Unknown ? "" : host::verdict_name(verdict);
}

// After the end: one line, "verdict: pass; 80387 present, F marks: none
// (pass path, tick 54)", as the Linux program gives it; "" before.
EMSCRIPTEN_KEEPALIVE const char* coptest_verdict_line() {
    Run& r = run();
    return r.state == State::Ended ? kept(host::verdict_line(summary(), r.machine->ticks())) : "";
}

// After the end: "pass path", "absent path", "exit sequence", "interrupted", ...
EMSCRIPTEN_KEEPALIVE const char* coptest_ending() {
    Run& r = run();
    return r.state == State::Ended ? host::run_end_name(summary().end) : "";
}

// The DOS return code of a run that ended through DOS, otherwise -1.
EMSCRIPTEN_KEEPALIVE int coptest_return_code() {
    Run& r = run();
    return r.state == State::Ended && !r.interrupted && r.result.ending == sim::Ending::Exited
               ? r.result.return_code
               : -1;
}

// After the end: the report of the run as JSON, as `coptest --report` writes
// it; "" before.
EMSCRIPTEN_KEEPALIVE const char* coptest_report() {
    Run& r = run();
    if (r.state != State::Ended) {
        return "";
    }
    const host::RunSummary s = summary();
    // Stop breaks the run off before it ended through DOS, as a key wait or
    // the tick limit does a headless run: the status says so, as coptest's.
    const int status = r.interrupted ? host::STOPPED_EXIT_STATUS : host::exit_status(r.result);
    return kept(host::report_text(host::build_report(
        {r.options, r.config, r.result, s, r.machine->ticks(), status, false, r.real_time})));
}

}  // extern "C"
