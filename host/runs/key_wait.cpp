#include "host/runs/key_wait.h"

#include <optional>

namespace host {

namespace {

constexpr char KEY_WAIT_TEXT[] = "Press Any Key When Ready";
constexpr char FAILURE_TEXT[] = "HAS FAILED CALCULATION TEST!!";
// Either message of the halt prompt's blinking line.
constexpr char PROMPT_FAILURE_MESSAGE[] = "UNIT FAILURE - TESTING HAS BEEN HALTED!";
constexpr char PROMPT_CHOICE_MESSAGE[] = "F1 - RESTART TEST";

enum class Place { FinalKeyWait, HaltPrompt, Elsewhere };

bool shows(const sim::Screen& screen, const char* text) {
    return screen.text().find(text) != std::string::npos;
}

Place place_of(const sim::Screen& screen) {
    if (shows(screen, KEY_WAIT_TEXT)) {
        return Place::FinalKeyWait;
    }
    if (shows(screen, FAILURE_TEXT)) {
        return Place::HaltPrompt;
    }
    return Place::Elsewhere;
}

// The tick at which the text of the current wait appeared: the first of the
// screens at the end of the run that all show it. The wait itself begins in
// that tick, by throwing away the keys already pressed.
uint64_t wait_began(const sim::Machine& machine, const char* text, const RunOutputs* outputs) {
    if (outputs != nullptr) {
        return outputs->showing_since(text).value_or(machine.ticks());
    }
    const std::vector<sim::SeenScreen>& seen = machine.seen_screens();
    uint64_t tick = machine.ticks();
    for (auto it = seen.rbegin(); it != seen.rend() && shows(it->screen, text); ++it) {
        tick = it->tick;
    }
    return tick;
}

// Whether every key of the script was pressed by `tick`, so that the wait
// that began then threw them all away.
bool all_keys_by(const sim::KeyScript& keys, uint64_t tick) {
    if (keys.typed_ahead.empty() && keys.timed.empty()) {
        return false;
    }
    return keys.timed.empty() || keys.timed.back().tick <= tick;
}

constexpr char THROWN_AWAY[] =
    "; the program throws away keys typed before it waits (keys before any @ in --keys, and "
    "keys due by the tick the wait begins), as a PC does";

// How a run stopped at the final key wait goes on: the wait began at `began`.
std::string final_wait_hint(uint64_t began) {
    return "; to go on, give -- SA or --keys '@" + std::to_string(began + 1) + " ENTER'";
}

// How a run stopped at the halt prompt goes on: the prompt appeared at
// `began` and reads keys at the end of each 20-tick blink cycle.
std::string halt_prompt_hint(uint64_t began) {
    return "; to go on, give F1 (test again) or F10 (the prompt again), or choose an exit "
           "sequence and type it, e.g. --exit-sequence QWERT --keys '@" +
           std::to_string(began + 20) + " q w e r t'";
}

const char* after_verdict(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "after a pass";
        case Verdict::Fail:
            return "after a failure";
        case Verdict::FakeFailure:
            return "after a forced failure (FAKEFAIL)";
        case Verdict::NoCoprocessor:
            return "with no coprocessor";
        case Verdict::Unknown:
            break;
    }
    return "before any verdict";
}

}  // namespace

std::string emulator_stop_hint(const sim::Screen& last_screen) {
    switch (place_of(last_screen)) {
        case Place::FinalKeyWait:
            return std::string(", waiting at \"") + KEY_WAIT_TEXT +
                   "\"; to go on, give -- SA or a key such as --keys '@1 ENTER'";
        case Place::HaltPrompt:
            // The sequence is the executable's own, never ours to show:
            // say where it is set and how to type it.
            return ", at the halt prompt, which takes F1 (test again), F10 (the prompt again) or "
                   "the exit sequence COPTEST.EXE was built with (its five letters, set at the "
                   "build by cmake -DCOPTEST_EXIT_SEQUENCE=LETTERS and kept in the build's "
                   "CMakeCache.txt), typed as five keys of --keys once the prompt "
                   "shows, e.g. --keys '@20 V W X Y Z' with its letters in place of V to Z";
        case Place::Elsewhere:
            break;
    }
    return "";
}

void follow_wait_texts(RunOutputs& outputs) {
    outputs.follow_text(KEY_WAIT_TEXT);
    outputs.follow_text(FAILURE_TEXT);
}

VerdictWatch::VerdictWatch(const RecordingCoprocessor& recorder, const sim::KeyScript& keys)
    : recorder_(recorder), last_key_tick_(keys.timed.empty() ? 0 : keys.timed.back().tick) {}

void VerdictWatch::time_advanced(sim::Machine& machine) {
    // Keys due at a tick are pressed before the machine reports the tick.
    if (machine.ticks() < last_key_tick_ || machine.keys_in_buffer() > 0) {
        return;
    }
    if (verdict_so_far(recorder_) == Verdict::Unknown) {
        return;
    }
    // The halt prompt's line stays blank for its first half cycle: stop once
    // it shows what the operator would answer, as the final wait does at once.
    const sim::Screen screen = machine.last_seen_screen();
    if (place_of(screen) == Place::HaltPrompt && !shows(screen, PROMPT_FAILURE_MESSAGE) &&
        !shows(screen, PROMPT_CHOICE_MESSAGE)) {
        return;
    }
    throw sim::ProgramEnded{sim::RunResult{sim::Ending::KeyNeverComes, 0,
                                           "the program waits for a key " +
                                               at_tick(machine.ticks()) +
                                               ", and the key script has no more keys"}};
}

std::string ending_message(const sim::Machine& machine, const sim::RunResult& result,
                           const RunSummary& summary, const sim::KeyScript& keys, bool verdict_stop,
                           const RunOutputs* outputs) {
    const sim::Screen screen = machine.last_seen_screen();
    const Place place = place_of(screen);
    const std::string tick = at_tick(machine.ticks());

    if (verdict_stop && result.ending == sim::Ending::KeyNeverComes) {
        std::string text = "stopped " + tick + ", ";
        uint64_t began = machine.ticks();
        if (place == Place::FinalKeyWait) {
            began = wait_began(machine, KEY_WAIT_TEXT, outputs);
            text += std::string("waiting at \"") + KEY_WAIT_TEXT + "\" " +
                    after_verdict(summary.verdict) + ": the key script has no more keys" +
                    final_wait_hint(began);
        } else if (place == Place::HaltPrompt) {
            began = wait_began(machine, FAILURE_TEXT, outputs);
            text += std::string("at the halt prompt ") + after_verdict(summary.verdict) +
                    ": the key script has no more keys" + halt_prompt_hint(began);
        } else {
            text += std::string("waiting for a key ") + after_verdict(summary.verdict) +
                    ": the key script has no more keys";
        }
        if (place != Place::Elsewhere && all_keys_by(keys, began)) {
            text += THROWN_AWAY;
        }
        return text;
    }

    if (place == Place::FinalKeyWait &&
        (result.ending == sim::Ending::KeyNeverComes || result.ending == sim::Ending::TickLimit)) {
        const uint64_t began = wait_began(machine, KEY_WAIT_TEXT, outputs);
        std::string text =
            std::string("waiting at \"") + KEY_WAIT_TEXT + "\" " + tick +
            (result.ending == sim::Ending::TickLimit ? " when the run reached its tick limit"
                                                     : ", and the key script has no more keys") +
            final_wait_hint(began);
        if (all_keys_by(keys, began)) {
            text += THROWN_AWAY;
        }
        return text;
    }

    if (place == Place::HaltPrompt && result.ending == sim::Ending::TickLimit) {
        const uint64_t began = wait_began(machine, FAILURE_TEXT, outputs);
        std::string text = result.message + " at the halt prompt" + halt_prompt_hint(began);
        if (all_keys_by(keys, began)) {
            text += THROWN_AWAY;
        }
        return text;
    }
    return result.message;
}

}  // namespace host
