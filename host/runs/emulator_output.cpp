#include "host/runs/emulator_output.h"

#include <iostream>

#include "emulators/dosbox/dosbox_screen.h"
#include "host/runs/key_wait.h"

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

}  // namespace

int print_emulator_run(const std::string& emulator, const dosbox::Run& run, const Options& options,
                       uint16_t tick_limit) {
    // The rigs take a screen before a mode set that follows output (the
    // shut-down) and at every wait, and with --screens also the cleared
    // screen each mode set leaves; the last one drawn is the one shown alone.
    if (options.screens) {
        unsigned number = 0;
        std::string previous;
        for (const dosbox::Snapshot& snapshot : run.snapshots) {
            const std::string text = dosbox::as_sim_screen(snapshot.screen).text();
            if (text != previous) {
                std::cout << "--- " << emulator << " screen " << ++number << ", tick "
                          << snapshot.progress.ticks << " ---\n"
                          << text;
                previous = text;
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
    if (run.report.outcome != harness::CHILD_ENDED) {
        std::cout.flush();
        std::cerr << "coptest: " << emulator << ": COPTEST.EXE "
                  << why_no_return_code(run, tick_limit) << "\n";
        return 2;
    }
    std::cout << "DOS return code " << unsigned{run.report.return_code} << "\n";
    return run.report.return_code;
}

}  // namespace host
