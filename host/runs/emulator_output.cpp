#include "host/runs/emulator_output.h"

#include <cctype>
#include <iostream>

#include "emulators/dosbox/dosbox_screen.h"
#include "host/outputs/distinct_screens.h"
#include "host/runs/key_wait.h"
#include "record/diagnostic_run.h"
#include "record/screen_verdict.h"

namespace host {

namespace {

// The last screen the program drew, not the one a mode set left on its way
// out; null when there is none.
const dosbox::Snapshot* last_drawn(const dosbox::Run& run) {
    for (auto it = run.snapshots.rbegin(); it != run.snapshots.rend(); ++it) {
        if (it->reason != harness::ON_CLEARED) {
            return &*it;
        }
    }
    return nullptr;
}

std::string stop_hint(const dosbox::Run& run) {
    const dosbox::Snapshot* last = last_drawn(run);
    return last ? emulator_stop_hint(dosbox::as_sim_screen(last->screen)) : std::string();
}

// Why a child that did not end by itself has no return code; for one stopped
// at its tick limit, also what it was waiting for, from its last screen.
std::string why_no_return_code(const dosbox::Run& run, uint16_t tick_limit) {
    switch (run.report.outcome) {
        case harness::CHILD_STOPPED:
            return "was stopped at its limit of " + std::to_string(tick_limit) + " ticks" +
                   stop_hint(run);
        case harness::CHILD_WAITED_IN_VAIN:
            return "was stopped at tick " + std::to_string(run.report.progress.ticks) +
                   " with no more keys in the key script" + stop_hint(run);
        case harness::UNSUPPORTED_CALL:
            return "made a DOS call the loader does not serve";
        default:
            return "could not be run (outcome " + std::to_string(run.report.outcome) + ")";
    }
}

// The verdict line of the live view for the run, from the last screen the
// program drew; empty when that screen shows none.
std::string emulator_verdict(const dosbox::Run& run, const Options& options) {
    const dosbox::Snapshot* last = last_drawn(run);
    if (last == nullptr) {
        return "";
    }
    // FAKEFAIL in the tail, as the diagnostic reads it: a word between
    // spaces or slashes, in any case.
    std::string tail = options.command_tail;
    for (char& c : tail) {
        c = c == '/' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const bool forced = (" " + tail + " ").find(" FAKEFAIL ") != std::string::npos;
    RunSummary summary = summary_on_screen(dosbox::as_sim_screen(last->screen), forced);
    if (summary.verdict == Verdict::Unknown) {
        return "";
    }
    const bool ended = run.report.outcome == harness::CHILD_ENDED;
    summary.end = !ended ? (run.report.outcome == harness::CHILD_STOPPED ? RunEnd::TickLimit
                                                                         : RunEnd::KeyNeverComes)
                  : summary.verdict == Verdict::NoCoprocessor ? RunEnd::AbsentPath
                  : summary.verdict == Verdict::Pass          ? RunEnd::PassPath
                                                              : RunEnd::ExitSequence;
    return verdict_line(summary, run.report.progress.ticks);
}

}  // namespace

int print_emulator_run(const std::string& emulator, const dosbox::Run& run, const Options& options,
                       uint16_t tick_limit) {
    // The rigs take a screen before a mode set that follows output (the
    // shut-down) and at every wait, and with --screens also the cleared
    // screen each mode set leaves; the last one drawn is the one shown alone.
    // The screens are headed as the simulated PC heads them, the emulator
    // named once above them; a screen the rig took twice in a row is one.
    if (options.screens) {
        std::cout << "--- " << emulator << ", ticks as its PC counts them ---\n";
        DistinctScreens distinct;
        unsigned previous = 0;
        for (const dosbox::Snapshot& snapshot : run.snapshots) {
            const sim::Screen screen = dosbox::as_sim_screen(snapshot.screen);
            const DistinctScreens::Seen seen = distinct.see(screen);
            if (seen.number != previous) {
                std::cout << screen_header(seen, snapshot.progress.ticks)
                          << (seen.again ? "" : screen.text());
                previous = seen.number;
            }
        }
    } else if (const dosbox::Snapshot* last = last_drawn(run)) {
        std::cout << dosbox::as_sim_screen(last->screen).text();
    }
    // The rigs press a key into the BIOS's 15-key buffer as the simulated PC
    // does, and count what a full buffer refused.
    if (run.report.keys_dropped > 0) {
        const unsigned dropped = run.report.keys_dropped;
        std::cout.flush();
        std::cerr << "coptest: " << emulator << ": the BIOS keyboard buffer holds 15 keys and was "
                  << "full: " << dropped << (dropped == 1 ? " key" : " keys")
                  << " of --keys dropped; spread them over more ticks\n";
    }
    const std::string verdict = options.quiet ? "" : emulator_verdict(run, options);
    if (run.report.outcome != harness::CHILD_ENDED) {
        std::cout.flush();
        if (!verdict.empty()) {
            std::cerr << "coptest: " << emulator << ": " << verdict << "\n";
        }
        std::cerr << "coptest: " << emulator << ": COPTEST.EXE "
                  << why_no_return_code(run, tick_limit) << "\n";
        // Stopped at a wait or its limit, as a simulated run that stops there.
        const bool stopped = run.report.outcome == harness::CHILD_STOPPED ||
                             run.report.outcome == harness::CHILD_WAITED_IN_VAIN;
        return stopped ? STOPPED_EXIT_STATUS : 2;
    }
    std::cout << "DOS return code " << unsigned{run.report.return_code} << "\n";
    std::cout.flush();
    if (!verdict.empty()) {
        std::cerr << "coptest: " << emulator << ": " << verdict << "\n";
    }
    return run.report.return_code;
}

}  // namespace host
