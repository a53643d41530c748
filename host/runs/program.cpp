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

}  // namespace

int run_coptest(const Options& options) {
    std::string error;
    std::optional<sim::MachineConfig> config = machine_config(options, error);
    if (!config) {
        std::cerr << "coptest: " << shown(error) << " (see --help)\n";
        return 2;
    }

    if (!check_output_paths(options, isatty(STDOUT_FILENO), error)) {
        std::cerr << "coptest: " << shown(error) << "\n";
        return 2;
    }
    OutputLocks locks;
    if (!locks.take(options, error)) {
        std::cerr << "coptest: " << shown(error) << "\n";
        return 2;
    }

    std::optional<FontChain> font;
    if (!options.screenshot.empty() || !options.screenshot_dir.empty()) {
        font = load_screen_fonts(options.font, error);
        if (!font) {
            const bool given = !options.font.empty() && error.starts_with(options.font + ":");
            std::cerr << "coptest: " << (given ? "--font " : "") << shown(error) << "\n";
            return 2;
        }
        // Only a font 8 pixels wide has a ninth column to add.
        if (!options.screenshot_cell.empty() && font->width() != 8) {
            std::cerr << "coptest: --screenshot-cell applies to fonts 8 pixels wide; "
                      << shown(options.font) << " is " << font->width() << "x" << font->height()
                      << " and is drawn at its own width\n";
            return 2;
        }
    }
    const CellWidth cell_width =
        options.screenshot_cell == "8" ? CellWidth::Eight : CellWidth::Nine;

    // The terminal view opens before anything depends on it: when it cannot,
    // the run is a headless one in every respect (virtual time, the tick
    // limit, the printed screen, no sound).
    bool terminal = !options.headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    auto recorder_owner =
        std::make_unique<RecordingCoprocessor>(sim::make_coprocessor(options.fpu));
    const RecordingCoprocessor& recorder = *recorder_owner;
    SpeakerSound sound;
    std::optional<TerminalView> view;
    // --fast runs the test as fast as it goes; in a terminal the prompts after
    // its verdict wait for the operator in real time, unless a tick limit
    // bounds the run, which then goes fast all the way.
    const bool fast_to_the_limit = options.fast && options.max_ticks.has_value();
    if (terminal) {
        const bool wants_pacing = !options.fast;
        view.emplace(TerminalView::Settings{
            wants_pacing,
            [&recorder, fast_to_the_limit] {
                return !fast_to_the_limit && verdict_so_far(recorder) != Verdict::Unknown;
            },
            !no_color_requested(), options.mute ? nullptr : &sound});
        std::string view_error;
        if (!view->open(view_error)) {
            std::cerr << "coptest: " << shown(view_error) << "; running headless instead\n";
            view.reset();
            terminal = false;
        }
    }
    const bool paced = terminal && !options.fast;
    config->max_ticks = effective_max_ticks(options, terminal);
    // Said before the run, while it can still be changed. Only a headless run
    // or a --fast one with a tick limit goes fast all the way: otherwise the
    // prompts run in real time, which would need 17 years to pass the names'
    // limit.
    if (!options.screenshot_dir.empty() && (!terminal || fast_to_the_limit) &&
        config->max_ticks > SCREENSHOT_NAME_TICKS) {
        std::cerr << "coptest: --screenshot-dir names sort by tick up to tick "
                  << SCREENSHOT_NAME_TICKS << "; a run to tick " << config->max_ticks
                  << " may write names after it that sort out of order\n";
    }
    // Nothing the machine would keep for the whole run: what the outputs
    // need is taken as the run goes.
    config->keep_history = false;

    std::string sound_problem;
    bool sound_open = false;
    if (terminal && !options.mute) {
        sound_open = sound.open(sound_problem);
    }

    sim::Machine machine(*config);
    machine.set_coprocessor(std::move(recorder_owner));
    // A headless run ends once its verdict is known and the script has no key
    // left for the wait it is in, where only the tick limit would end it;
    // unless --max-ticks asks to watch it up to a tick (the prompt's blinking
    // and tones), which --verdict-exit-status does not.
    std::optional<VerdictWatch> watch;
    if (!terminal && (options.verdict_exit_status || !options.max_ticks)) {
        watch.emplace(recorder, config->keys);
        machine.set_observer(&*watch);
    }
    if (view) {
        machine.set_observer(&*view);
    }
    StopWhenPrintingFails printing(watch ? &*watch : nullptr);
    if (!terminal && options.screens) {
        machine.set_observer(&printing);
    }
    RunOutputs outputs(RunOutputs::Settings{
        options.screens && !terminal, options.screens && terminal, font ? &*font : nullptr,
        options.screenshot_dir, view ? &*view : nullptr, cell_width});
    follow_wait_texts(outputs);
    bool outputs_ok = true;
    auto fail = [&outputs_ok](const std::string& message) {
        std::cerr << "coptest: " << shown(message) << "\n";
        outputs_ok = false;
    };
    if (!options.speaker_wav.empty() && !outputs.open_wav(options.speaker_wav, error)) {
        fail("--speaker-wav " + error);
        return 2;
    }
    if (!options.speaker_wav.empty() && config->max_ticks > wav_limit_tick()) {
        std::cerr << "coptest: warning: " << wav_limit_message(options.speaker_wav)
                  << " is short of --max-ticks " << config->max_ticks
                  << "; a run that goes on so long keeps only its sound up to that limit\n";
    }
    machine.set_listener(&outputs);

    const sim::RunResult result = run_diagnostic(machine, options);

    int stop_signal = 0;
    if (view) {
        view->finish(machine);
        view->close();
        machine.set_observer(nullptr);
        stop_signal = result.ending == sim::Ending::Exited ? 0 : view->stop_signal();
    }
    sound.close();

    machine.set_listener(nullptr);
    machine.set_observer(nullptr);
    // A run broken off is recorded as one, by the operator or by a reader
    // that went away.
    const RunSummary summary = summarise_run(
        machine, result, recorder, stop_signal != 0 || printing.stopped(), &outputs.kind());
    int status =
        options.verdict_exit_status ? verdict_exit_status(result, summary) : exit_status(result);
    if (stop_signal != 0) {
        status = 128 + stop_signal;
    }

    std::vector<std::string> failures;
    outputs.finish(machine.clocks(), failures);
    for (const std::string& failure : failures) {
        fail(failure);
    }
    for (const std::string& warning : outputs.warnings()) {
        std::cerr << "coptest: warning: " << warning << "\n";
    }
    if (font && !options.screenshot.empty() &&
        !write_png(options.screenshot, render_screen(machine.last_seen_screen(), *font, cell_width),
                   error)) {
        fail("--screenshot " + error);
    }
    if (!options.report.empty()) {
        const nlohmann::ordered_json report =
            build_report({options, *config, result, summary, machine.ticks(),
                          outputs_ok ? status : 2, terminal, paced});
        if (!write_text_file(options.report, report_text(report), error)) {
            fail("--report " + error);
        }
    }

    if (!terminal) {
        // An output on standard output ("-") has it to itself.
        if (!options.screens && !writes_standard_output(options)) {
            print_screen(machine.last_seen_screen());
        }
    } else {
        // The live view has given the terminal back: the result stays on the
        // normal screen, as the operator last saw it, with the verdict. A run
        // the operator broke off leaves nothing behind.
        if (options.screens) {
            outputs.print_kept_screens();
        } else if (stop_signal == 0) {
            // In the terminal's own characters, as the view drew it.
            const sim::Screen last = machine.last_seen_screen();
            print_out(locale_is_utf8() ? last.text() : ascii_text(last));
        }
        if (stop_signal == 0 && !options.quiet) {
            print_out("coptest: " + verdict_line(summary, machine.ticks()) + "\n");
        }
    }
    // Headless, after the screen and on stderr, so that a pipe of the screen
    // holds the screen alone; not after an output or a screen that could not
    // be written, whose run ends with 2 and whose message stands alone.
    std::string print_error;
    if (!terminal && !options.quiet && outputs_ok && summary.verdict != Verdict::Unknown &&
        finish_standard_output(print_error)) {
        std::cerr << "coptest: " << verdict_line(summary, machine.ticks()) << "\n";
    }

    if (const std::string dropped = dropped_keys_message(summary.dropped_keys); !dropped.empty()) {
        std::cerr << "coptest: " << dropped << "\n";
    }
    if (view && view->keys_held_back() > 0) {
        const unsigned held = view->keys_held_back();
        std::cerr << "coptest: " << held << (held == 1 ? " key was" : " keys were")
                  << " typed while the terminal was too small to show the screen, and not given "
                     "to the PC\n";
    }
    // Where a run stopped after its verdict is news only to one that asked
    // for words; anything else that kept it from ending is said always.
    const bool quiet_stop = options.quiet && result.ending == sim::Ending::KeyNeverComes &&
                            watch.has_value() && summary.verdict != Verdict::Unknown;
    if (result.ending != sim::Ending::Exited && stop_signal == 0 && !printing.stopped() &&
        !quiet_stop) {
        std::cerr << "coptest: "
                  << ending_message(machine, result, summary, config->keys, watch.has_value(),
                                    &outputs)
                  << "\n";
    }
    if (options.sound && !terminal) {
        std::cerr << "coptest: the speaker sounds only in a terminal, in real time\n";
    } else if (options.sound && !sound_open && !sound_problem.empty()) {
        std::cerr << "coptest: " << sound_problem << "; the speaker stayed silent\n";
    }
    return outputs_ok ? status : 2;
}

}  // namespace host
