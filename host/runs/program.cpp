#include "host/runs/program.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "base/console_font.h"
#include "base/message_text.h"
#include "base/standard_output.h"
#include "driver/test_driver.h"
#include "host/outputs/output_locks.h"
#include "host/outputs/output_paths.h"
#include "host/outputs/run_outputs.h"
#include "host/outputs/screenshot.h"
#include "host/runs/key_wait.h"
#include "host/terminal/speaker_sound.h"
#include "host/terminal/speaker_wave.h"
#include "host/terminal/terminal_glyphs.h"
#include "host/terminal/terminal_view.h"
#include "prompt/halt_prompt.h"
#include "record/report.h"

namespace host {

namespace {

void print_screen(const sim::Screen& screen) {
    print_out(screen.text());
}

// Ends a headless run that prints its screens once standard output has
// failed (a reader that closed the pipe, a full disk): what it would print
// goes nowhere, and a long run would go on for nothing. The observer the run
// has besides is asked as before.
class StopWhenPrintingFails : public sim::Observer {
  public:
    explicit StopWhenPrintingFails(sim::Observer* next) : next_(next) {}
    void time_advanced(sim::Machine& machine) override {
        if (standard_output_failed()) {
            stopped_ = true;
            throw sim::ProgramEnded{
                sim::RunResult{sim::Ending::TickLimit, 0, "standard output failed"}};
        }
        if (next_ != nullptr) {
            next_->time_advanced(machine);
        }
    }
    bool key_needed(sim::Machine& machine) override {
        return next_ != nullptr && next_->key_needed(machine);
    }
    bool stopped() const { return stopped_; }

  private:
    sim::Observer* next_;
    bool stopped_ = false;
};

// Everything one run holds, made in this order and undone in the reverse one,
// the output locks last.
struct Run {
    explicit Run(const Options& given) : options(given) {}

    const Options& options;
    std::optional<sim::MachineConfig> config;
    OutputLocks locks;
    std::optional<FontChain> font;
    CellWidth cell_width = CellWidth::Nine;
    bool terminal = false;
    bool fast_to_the_limit = false;
    bool paced = false;
    std::unique_ptr<RecordingCoprocessor> recorder_owner;
    const RecordingCoprocessor* recorder = nullptr;
    SpeakerSound sound;
    std::optional<TerminalView> view;
    std::string sound_problem;
    bool sound_open = false;
    std::optional<sim::Machine> machine;
    std::optional<VerdictWatch> watch;
    std::optional<StopWhenPrintingFails> printing;
    std::optional<RunOutputs> outputs;
    bool outputs_ok = true;
};

// How the run ended, and the exit status it ends with.
struct RunOutcome {
    sim::RunResult result;
    int stop_signal;
    RunSummary summary;
    int status;
};

// An output that could not be written: said, and the run ends with 2.
void fail(Run& run, const std::string& message) {
    std::cerr << "coptest: " << shown(message) << "\n";
    run.outputs_ok = false;
}

bool read_machine_config(Run& run) {
    std::string error;
    run.config = machine_config(run.options, error);
    if (!run.config) {
        std::cerr << "coptest: " << shown(error) << " (see --help)\n";
        return false;
    }
    return true;
}

// The output files checked and locked before anything is written.
bool claim_outputs(Run& run) {
    std::string error;
    if (!check_output_paths(run.options, isatty(STDOUT_FILENO), error) ||
        !run.locks.take(run.options, error)) {
        std::cerr << "coptest: " << shown(error) << "\n";
        return false;
    }
    return true;
}

// The fonts screenshots are drawn with, when the run writes any.
bool load_fonts(Run& run) {
    const Options& options = run.options;
    run.cell_width = options.screenshot_cell == "8" ? CellWidth::Eight : CellWidth::Nine;
    if (options.screenshot.empty() && options.screenshot_dir.empty()) {
        return true;
    }
    std::string error;
    run.font = load_screen_fonts(options.font, error);
    if (!run.font) {
        const bool given = !options.font.empty() && error.starts_with(options.font + ":");
        std::cerr << "coptest: " << (given ? "--font " : "") << shown(error) << "\n";
        return false;
    }
    // Only a font 8 pixels wide has a ninth column to add.
    if (!options.screenshot_cell.empty() && run.font->width() != 8) {
        std::cerr << "coptest: --screenshot-cell applies to fonts 8 pixels wide; "
                  << shown(options.font) << " is " << run.font->width() << "x" << run.font->height()
                  << " and is drawn at its own width\n";
        return false;
    }
    return true;
}

// The terminal view opens before anything depends on it: when it cannot,
// the run is a headless one in every respect (virtual time, the tick
// limit, the printed screen, no sound). The view asks the recorder, made
// first, for the verdict so far.
void open_terminal_view(Run& run) {
    const Options& options = run.options;
    run.terminal = !options.headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    run.recorder_owner = std::make_unique<RecordingCoprocessor>(sim::make_coprocessor(options.fpu));
    run.recorder = run.recorder_owner.get();
    // --fast runs the test as fast as it goes; in a terminal the prompts after
    // its verdict wait for the operator in real time, unless a tick limit
    // bounds the run, which then goes fast all the way.
    run.fast_to_the_limit = options.fast && options.max_ticks.has_value();
    if (!run.terminal) {
        return;
    }
    const bool wants_pacing = !options.fast;
    run.view.emplace(TerminalView::Settings{
        wants_pacing,
        [recorder = run.recorder, fast_to_the_limit = run.fast_to_the_limit] {
            return !fast_to_the_limit && verdict_so_far(*recorder) != Verdict::Unknown;
        },
        !no_color_requested(), options.mute ? nullptr : &run.sound});
    std::string view_error;
    if (!run.view->open(view_error)) {
        std::cerr << "coptest: " << shown(view_error) << "; running headless instead\n";
        run.view.reset();
        run.terminal = false;
    }
}

void set_run_length(Run& run) {
    const Options& options = run.options;
    run.paced = run.terminal && !options.fast;
    run.config->max_ticks = effective_max_ticks(options, run.terminal);
    // Said before the run, while it can still be changed. Only a headless run
    // or a --fast one with a tick limit goes fast all the way: otherwise the
    // prompts run in real time, which would need 17 years to pass the names'
    // limit.
    if (!options.screenshot_dir.empty() && (!run.terminal || run.fast_to_the_limit) &&
        run.config->max_ticks > SCREENSHOT_NAME_TICKS) {
        std::cerr << "coptest: --screenshot-dir names sort by tick up to tick "
                  << SCREENSHOT_NAME_TICKS << "; a run to tick " << run.config->max_ticks
                  << " may write names after it that sort out of order\n";
    }
    // Nothing the machine would keep for the whole run: what the outputs
    // need is taken as the run goes.
    run.config->keep_history = false;
}

// The sound opened, and the machine made with its coprocessor and the
// observers that watch its time.
void build_machine(Run& run) {
    const Options& options = run.options;
    if (run.terminal && !options.mute) {
        run.sound_open = run.sound.open(run.sound_problem);
    }
    sim::Machine& machine = run.machine.emplace(*run.config);
    machine.set_coprocessor(std::move(run.recorder_owner));
    // A headless run ends once its verdict is known and the script has no key
    // left for the wait it is in, where only the tick limit would end it;
    // unless --max-ticks asks to watch it up to a tick (the prompt's blinking
    // and tones), which --verdict-exit-status does not.
    if (!run.terminal && (options.verdict_exit_status || !options.max_ticks)) {
        run.watch.emplace(*run.recorder, run.config->keys);
        machine.set_observer(&*run.watch);
    }
    if (run.view) {
        machine.set_observer(&*run.view);
    }
    run.printing.emplace(run.watch ? &*run.watch : nullptr);
    if (!run.terminal && options.screens) {
        machine.set_observer(&*run.printing);
    }
}

// What the run leaves as it goes: printed or kept screens, screenshots, the WAV.
bool open_outputs(Run& run) {
    const Options& options = run.options;
    RunOutputs& outputs = run.outputs.emplace(
        RunOutputs::Settings{options.screens && !run.terminal, options.screens && run.terminal,
                             run.font ? &*run.font : nullptr, options.screenshot_dir,
                             run.view ? &*run.view : nullptr, run.cell_width});
    follow_wait_texts(outputs);
    std::string error;
    if (!options.speaker_wav.empty() && !outputs.open_wav(options.speaker_wav, error)) {
        fail(run, "--speaker-wav " + error);
        return false;
    }
    if (!options.speaker_wav.empty() && run.config->max_ticks > wav_limit_tick()) {
        std::cerr << "coptest: warning: " << wav_limit_message(options.speaker_wav)
                  << " is short of --max-ticks " << run.config->max_ticks
                  << "; a run that goes on so long keeps only its sound up to that limit\n";
    }
    run.machine->set_listener(&outputs);
    return true;
}

// The view and the sound closed, and what the run came to.
RunOutcome finish_run(Run& run, const sim::RunResult& result) {
    sim::Machine& machine = *run.machine;
    int stop_signal = 0;
    if (run.view) {
        run.view->finish(machine);
        run.view->close();
        machine.set_observer(nullptr);
        stop_signal = result.ending == sim::Ending::Exited ? 0 : run.view->stop_signal();
    }
    run.sound.close();

    machine.set_listener(nullptr);
    machine.set_observer(nullptr);
    // A run broken off is recorded as one, by the operator or by a reader
    // that went away.
    const RunSummary summary =
        summarise_run(machine, result, *run.recorder, stop_signal != 0 || run.printing->stopped(),
                      &run.outputs->kind());
    int status = run.options.verdict_exit_status ? verdict_exit_status(result, summary)
                                                 : exit_status(result);
    if (stop_signal != 0) {
        status = 128 + stop_signal;
    }
    return RunOutcome{result, stop_signal, summary, status};
}

// The files written after the run: the screens' last ones, the screenshot and
// the report.
void write_outputs(Run& run, const RunOutcome& outcome) {
    const Options& options = run.options;
    const sim::Machine& machine = *run.machine;
    std::vector<std::string> failures;
    run.outputs->finish(machine.clocks(), failures);
    for (const std::string& failure : failures) {
        fail(run, failure);
    }
    for (const std::string& warning : run.outputs->warnings()) {
        std::cerr << "coptest: warning: " << warning << "\n";
    }
    std::string error;
    if (run.font && !options.screenshot.empty() &&
        !write_png(options.screenshot,
                   render_screen(machine.last_seen_screen(), *run.font, run.cell_width), error)) {
        fail(run, "--screenshot " + error);
    }
    if (!options.report.empty()) {
        const nlohmann::ordered_json report =
            build_report({options, *run.config, outcome.result, outcome.summary, machine.ticks(),
                          run.outputs_ok ? outcome.status : 2, run.terminal, run.paced});
        if (!write_text_file(options.report, report_text(report), error)) {
            fail(run, "--report " + error);
        }
    }
}

// The screen the run leaves on standard output.
void show_result(Run& run, const RunOutcome& outcome) {
    const Options& options = run.options;
    const sim::Machine& machine = *run.machine;
    if (!run.terminal) {
        // An output on standard output ("-") has it to itself.
        if (!options.screens && !writes_standard_output(options)) {
            print_screen(machine.last_seen_screen());
        }
        return;
    }
    // The live view has given the terminal back: the result stays on the
    // normal screen, as the operator last saw it, with the verdict. A run
    // the operator broke off leaves nothing behind.
    if (options.screens) {
        run.outputs->print_kept_screens();
    } else if (outcome.stop_signal == 0) {
        // In the terminal's own characters, as the view drew it.
        const sim::Screen last = machine.last_seen_screen();
        print_out(locale_is_utf8() ? last.text() : ascii_text(last));
    }
    if (outcome.stop_signal == 0 && !options.quiet) {
        print_out("coptest: " + verdict_line(outcome.summary, machine.ticks()) + "\n");
    }
}

// The lines on stderr after the run: the verdict of a headless one, keys that
// went nowhere, where the run stopped, and the sound.
void say_how_it_ended(Run& run, const RunOutcome& outcome) {
    const Options& options = run.options;
    sim::Machine& machine = *run.machine;
    const RunSummary& summary = outcome.summary;
    // Headless, after the screen and on stderr, so that a pipe of the screen
    // holds the screen alone; not after an output or a screen that could not
    // be written, whose run ends with 2 and whose message stands alone.
    std::string print_error;
    if (!run.terminal && !options.quiet && run.outputs_ok && summary.verdict != Verdict::Unknown &&
        finish_standard_output(print_error)) {
        std::cerr << "coptest: " << verdict_line(summary, machine.ticks()) << "\n";
    }

    if (const std::string dropped = dropped_keys_message(summary.dropped_keys); !dropped.empty()) {
        std::cerr << "coptest: " << dropped << "\n";
    }
    if (run.view && run.view->keys_held_back() > 0) {
        const unsigned held = run.view->keys_held_back();
        std::cerr << "coptest: " << held << (held == 1 ? " key was" : " keys were")
                  << " typed while the terminal was too small to show the screen, and not given "
                     "to the PC\n";
    }
    // Where a run stopped after its verdict is news only to one that asked
    // for words; anything else that kept it from ending is said always.
    const sim::RunResult& result = outcome.result;
    const bool quiet_stop = options.quiet && result.ending == sim::Ending::KeyNeverComes &&
                            run.watch.has_value() && summary.verdict != Verdict::Unknown;
    if (result.ending != sim::Ending::Exited && outcome.stop_signal == 0 &&
        !run.printing->stopped() && !quiet_stop) {
        std::cerr << "coptest: "
                  << ending_message(machine, result, summary, run.config->keys,
                                    run.watch.has_value(), &*run.outputs)
                  << "\n";
    }
    if (options.sound && !run.terminal) {
        std::cerr << "coptest: the speaker sounds only in a terminal, in real time\n";
    } else if (options.sound && !run.sound_open && !run.sound_problem.empty()) {
        std::cerr << "coptest: " << run.sound_problem << "; the speaker stayed silent\n";
    }
}

}  // namespace

int run_coptest(const Options& options) {
    Run run(options);
    if (!read_machine_config(run) || !claim_outputs(run) || !load_fonts(run)) {
        return 2;
    }
    open_terminal_view(run);
    set_run_length(run);
    build_machine(run);
    if (!open_outputs(run)) {
        return 2;
    }
    const RunOutcome outcome = finish_run(run, run_diagnostic(*run.machine, options));
    write_outputs(run, outcome);
    show_result(run, outcome);
    say_how_it_ended(run, outcome);
    return run.outputs_ok ? outcome.status : 2;
}

}  // namespace host
