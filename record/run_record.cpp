/*
 * Turns a run into its record: the comparisons made, the verdict they support and the way the run
 * ended. RecordingCoprocessor gathers evidence while the program runs, joining a load, a compare
 * and a status store into one Comparison. verdict_so_far and summarise_run then weigh that
 * evidence against the driver's own globals (coprocessor_present, failure_flag, restart_marker),
 * so these must still hold the values the run left. The functions at the end put the results into
 * words for the operator.
 */
#include "record/run_record.h"

#include <string_view>

#include "driver/calculation_test.h"
#include "driver/test_driver.h"
#include "prompt/halt_prompt.h"

namespace host {

namespace {

// The table entry a pointer designates, as (record, column), if it is one.
std::optional<std::pair<unsigned, unsigned>> table_entry(const uint32_t* p) {
    // The table is treated as one flat run of singles, two to a record: first + 5 gives index 5,
    // so record 2, column 1, a reciprocal.
    const uint32_t* first = &factorial_table[0][0];
    if (p < first || p >= first + FACTORIAL_RECORDS * 2) {
        return std::nullopt;
    }
    const auto index = static_cast<unsigned>(p - first);
    return std::make_pair(index / 2, index % 2);
}

}  // namespace

RecordingCoprocessor::RecordingCoprocessor(std::unique_ptr<sim::Coprocessor> model)
    : ForwardingCoprocessor(std::move(model)) {}

void RecordingCoprocessor::fnstcw(uint16_t* control) {
    // The probe is the only place that reads the control word.
    ++probes_;
    ForwardingCoprocessor::fnstcw(control);
}

void RecordingCoprocessor::fld32(const uint32_t* value) {
    last_loaded_ = value;
    ForwardingCoprocessor::fld32(value);
}

// Second step of a recorded comparison: the address of the last load decides whether this compare
// belongs to the calculation test.
void RecordingCoprocessor::fcomp32(const uint32_t* value) {
    // A compare whose status was never stored is forgotten here, so that a later fnstsw cannot
    // give it another compare's flags.
    pending_.reset();
    const auto entry = last_loaded_ ? table_entry(last_loaded_) : std::nullopt;
    // Record 0 is no row of the test; a compare against it is passed on but not recorded.
    if (entry && entry->first >= 1) {
        Comparison c;
        c.row = entry->first;
        c.reciprocal = entry->second == 1;
        c.expected = *last_loaded_;
        c.observed = *value;
        pending_ = c;
    }
    // One load serves one compare: without a fresh fld32 the next compare records nothing.
    last_loaded_ = nullptr;
    ForwardingCoprocessor::fcomp32(value);
}

void RecordingCoprocessor::fnstsw(uint16_t* status) {
    // The model must store the status word first, because the result is read back from *status
    // below.
    ForwardingCoprocessor::fnstsw(status);
    if (!pending_) {
        return;
    }
    // Equal is C3 alone; an unordered compare sets C3, C2 and C0.
    constexpr uint16_t codes = pc::x87::STATUS_C3 | pc::x87::STATUS_C2 | pc::x87::STATUS_C0;
    // The mask drops the other status bits, which may be set whatever the compare found and would
    // spoil the equality.
    pending_->equal = (*status & codes) == pc::x87::STATUS_C3;
    // The factorial of row 1 opens a new test, so each restart that calculates again gets its own
    // list.
    if (pending_->row == 1 && !pending_->reciprocal) {
        tests_.emplace_back();
    }
    // Comparisons that arrive before any row 1 factorial have no test to join and are dropped.
    if (!tests_.empty()) {
        tests_.back().push_back(*pending_);
    }
    pending_.reset();
}

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "pass";
        case Verdict::Fail:
            return "fail";
        case Verdict::NoCoprocessor:
            return "no coprocessor";
        case Verdict::FakeFailure:
            return "fake failure";
        case Verdict::Unknown:
            break;
    }
    return "unknown";
}

const char* run_end_name(RunEnd end) {
    switch (end) {
        case RunEnd::AbsentPath:
            return "absent path";
        case RunEnd::PassPath:
            return "pass path";
        case RunEnd::ExitSequence:
            return "exit sequence";
        case RunEnd::KeyNeverComes:
            return "key never comes";
        case RunEnd::TickLimit:
            return "tick limit";
        case RunEnd::Hung:
            return "hung";
        case RunEnd::Returned:
            return "returned";
        case RunEnd::Interrupted:
            break;
    }
    return "interrupted";
}

namespace {

// Whether `line` holds `word` at `at`; moves `at` past it when it does.
bool take(const std::string& line, size_t& at, std::string_view word) {
    // compare throws if `at` lies beyond the end of the line. It cannot here: `at` starts on a
    // character and moves only over text that matched.
    if (line.compare(at, word.size(), word) != 0) {
        return false;
    }
    at += word.size();
    return true;
}

}  // namespace

std::optional<std::string> kind_on_screen(const sim::Screen& screen) {
    // The absent, present and failure texts all begin, after the spaces that
    // centre them, with the kind or with "NO " and the kind, followed by
    // "PRESENT" or "PROCESSOR HAS". A plain scan, not a regular expression:
    // it runs on every new screen, and std::regex is slow and large (half of
    // the web page's code).
    for (unsigned row = 0; row < screen.rows; ++row) {
        const std::string line = screen.row_text(row);
        size_t at = line.find_first_not_of(' ');
        // A text starting in column 0 is not centred and is passed over; a blank row gives npos,
        // which must not reach take.
        if (at == 0 || at == std::string::npos) {
            continue;
        }
        // The result is ignored because "NO " is optional. With "   NO 80387 PRESENT", `at` goes
        // from 3 to 6 and the kind is matched there.
        take(line, at, "NO ");
        for (const std::string_view kind : {"80287", "80387", "8087"}) {
            size_t after = at;
            if (take(line, after, kind) &&
                (take(line, after, " PRESENT") || take(line, after, " PROCESSOR HAS"))) {
                return std::string(kind);
            }
        }
    }
    return std::nullopt;
}

Verdict verdict_so_far(const RecordingCoprocessor& recorder) {
    const bool present = (coprocessor_present & 1) != 0;
    // Tested before the comparisons, since the recorder may still hold the tests of an earlier run
    // when a restart finds no coprocessor.
    if (recorder.probes() > 0 && !present) {
        return Verdict::NoCoprocessor;
    }
    // A last test with fewer than 18 comparisons is still under way or was cut short, so it gives
    // no verdict.
    if (recorder.tests().empty() || recorder.tests().back().size() != COMPARISONS_PER_TEST) {
        return Verdict::Unknown;
    }
    for (const Comparison& c : recorder.tests().back()) {
        if (!c.equal) {
            return Verdict::Fail;
        }
    }
    // Reached only when all comparisons were equal: a failure flag set in spite of that marks the
    // failure as fake.
    return (failure_flag & 1) ? Verdict::FakeFailure : Verdict::Pass;
}

RunSummary summarise_run(const sim::Machine& machine, const sim::RunResult& result,
                         const RecordingCoprocessor& recorder, bool interrupted,
                         const std::optional<std::string>* kind_seen) {
    RunSummary s;
    if (kind_seen != nullptr) {
        s.kind = *kind_seen;
    }
    const std::vector<sim::SeenScreen>& seen = machine.seen_screens();
    // Newest screen first, so the kind named last wins. An empty *kind_seen also leads here, and
    // the visible screen is the last resort.
    for (auto it = seen.rbegin(); it != seen.rend() && !s.kind; ++it) {
        s.kind = kind_on_screen(it->screen);
    }
    if (!s.kind) {
        s.kind = kind_on_screen(machine.visible_screen());
    }

    s.dropped_keys = machine.dropped_script_keys();
    s.runs = recorder.probes();
    s.calculation_tests = static_cast<unsigned>(recorder.tests().size());
    const bool present = (coprocessor_present & 1) != 0;
    // When the latest probe found nothing, comparisons left from an earlier run are withheld.
    // Without a recorded probe the present flag is not consulted.
    if (!recorder.tests().empty() && (s.runs == 0 || present)) {
        s.comparisons = recorder.tests().back();
    }
    s.verdict = verdict_so_far(recorder);

    // An interruption takes precedence over whatever ending the machine reported.
    if (interrupted) {
        s.end = RunEnd::Interrupted;
    } else {
        switch (result.ending) {
            case sim::Ending::Exited:
                if (!present) {
                    s.end = RunEnd::AbsentPath;
                } else if (restart_marker == PROMPT_EXIT) {
                    s.end = RunEnd::ExitSequence;
                } else {
                    s.end = RunEnd::PassPath;
                }
                break;
            case sim::Ending::KeyNeverComes:
                s.end = RunEnd::KeyNeverComes;
                break;
            case sim::Ending::TickLimit:
                s.end = RunEnd::TickLimit;
                break;
            case sim::Ending::Hung:
                s.end = RunEnd::Hung;
                break;
            case sim::Ending::Returned:
                s.end = RunEnd::Returned;
                break;
        }
    }
    return s;
}

std::string f_marks(const std::vector<Comparison>& comparisons) {
    if (comparisons.size() != COMPARISONS_PER_TEST) {
        return "-";
    }
    std::string marks;
    // Relies on the recorded order, n! and then 1/n! for each row. Row 2 failing both and row 7
    // only n! give "2:FF 7:FP".
    for (std::size_t i = 0; i + 1 < comparisons.size(); i += 2) {
        const Comparison& n = comparisons[i];
        const Comparison& reciprocal = comparisons[i + 1];
        if (!n.equal || !reciprocal.equal) {
            marks += (marks.empty() ? "" : " ") + std::to_string(n.row) + ":" +
                     (n.equal ? "P" : "F") + (reciprocal.equal ? "P" : "F");
        }
    }
    return marks.empty() ? "none" : marks;
}

std::string at_tick(uint64_t tick) {
    // The PC counts its first tick as 0, which would read as "nothing ran".
    return tick == 0 ? "within the first tick" : "at tick " + std::to_string(tick);
}

std::string verdict_line(const RunSummary& summary, uint64_t ticks) {
    // Without a kind from the screen the line still reads well: "no coprocessor answered".
    const std::string kind = summary.kind.value_or("coprocessor");
    const std::string marks = kind + " present, F marks: " + f_marks(summary.comparisons);
    std::string what;
    switch (summary.verdict) {
        case Verdict::Pass:
            what = "verdict: pass; " + marks;
            break;
        case Verdict::Fail:
            what = "verdict: fail; " + marks + " (row:n! 1/n!)";
            break;
        case Verdict::FakeFailure:
            what = "verdict: fake failure (FAKEFAIL); " + marks;
            break;
        case Verdict::NoCoprocessor:
            what = "verdict: no coprocessor; no " + kind + " answered";
            break;
        case Verdict::Unknown:
            what = "no verdict";
            break;
    }
    return what + " (" + run_end_name(summary.end) + ", " +
           (ticks == 0 ? "within the first tick" : "tick " + std::to_string(ticks)) + ")";
}

// Two keys lost at tick 20 read "2 keys of --keys dropped at tick 20"; with one more at tick 40,
// "3 keys of --keys dropped (2 at tick 20, 1 at tick 40)".
std::string dropped_keys_message(const std::vector<sim::DroppedKeys>& dropped) {
    if (dropped.empty()) {
        return "";
    }
    unsigned total = 0;
    std::string where;
    for (const sim::DroppedKeys& d : dropped) {
        total += d.count;
        where += (where.empty() ? "" : ", ") +
                 (dropped.size() > 1 ? std::to_string(d.count) + " at tick " : "at tick ") +
                 std::to_string(d.tick);
    }
    return "the BIOS keyboard buffer holds 15 keys and was full: " + std::to_string(total) +
           (total == 1 ? " key" : " keys") + " of --keys dropped " +
           (dropped.size() > 1 ? "(" + where + ")" : where) + "; spread them over more ticks";
}

}  // namespace host
