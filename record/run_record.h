// What a run of the diagnostic did, as the report tells it: every comparison
// of the calculation test with the patterns that were compared, the verdict
// and the way the run ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace host {

// One of the eighteen comparisons of a calculation test.
struct Comparison {
    unsigned row = 0;         // 1..9: row k compares (k+1)! and 1/(k+1)!
    bool reciprocal = false;  // false: the factorial, true: its reciprocal
    uint32_t expected = 0;    // the table's single
    uint32_t observed = 0;    // the single the coprocessor stored
    bool equal = false;       // as the coprocessor's compare reported it: mark P
};

constexpr unsigned COMPARISONS_PER_TEST = 18;

// Stands in front of the coprocessor model of a run and passes every
// instruction on unchanged, noting the probes and the compares of the
// calculation test. The test loads a table value, compares it with the stored
// result and stores the status word; the table's address tells the row.
class RecordingCoprocessor : public sim::ForwardingCoprocessor {
  public:
    explicit RecordingCoprocessor(std::unique_ptr<sim::Coprocessor> model);

    void fnstcw(uint16_t* control) override;
    void fld32(const uint32_t* value) override;
    void fcomp32(const uint32_t* value) override;
    void fnstsw(uint16_t* status) override;

    // One entry per calculation test that began, each in the order compared.
    const std::vector<std::vector<Comparison>>& tests() const { return tests_; }
    unsigned probes() const { return probes_; }

  private:
    const uint32_t* last_loaded_ = nullptr;
    std::optional<Comparison> pending_;  // compared, status not yet stored
    std::vector<std::vector<Comparison>> tests_;
    unsigned probes_ = 0;
};

enum class Verdict { Pass, Fail, NoCoprocessor, FakeFailure, Unknown };
const char* verdict_name(Verdict verdict);  // "pass", "fail", "no coprocessor", ...

// The verdict of the run so far, from the system's own variables and the
// recording coprocessor: known once the probe found no coprocessor or a
// calculation test has made all its comparisons.
Verdict verdict_so_far(const RecordingCoprocessor& recorder);

// How the run came to its end.
enum class RunEnd {
    AbsentPath,     // no coprocessor: shut down after the absent text
    PassPath,       // shut down after a pass
    ExitSequence,   // left the halt prompt through the exit sequence
    KeyNeverComes,  // waited for a key that no script or operator gave
    TickLimit,      // stopped at --max-ticks
    Hung,           // a busy-wait with interrupts disabled
    Returned,       // the program entry returned instead of ending through DOS
    Interrupted,    // the operator stopped the Linux program (Ctrl-C, a signal)
};
const char* run_end_name(RunEnd end);

// The run as a whole, taken from the system's own variables after the run,
// the recording coprocessor and the screens the operator saw.
struct RunSummary {
    std::optional<std::string> kind;      // "8087", "80287", "80387" as named on screen
    std::vector<Comparison> comparisons;  // of the last calculation test
    unsigned calculation_tests = 0;
    unsigned runs = 0;  // the first run and every restart run
    Verdict verdict = Verdict::Unknown;
    RunEnd end = RunEnd::KeyNeverComes;
    std::vector<sim::DroppedKeys> dropped_keys;  // keys of the script the full BIOS buffer lost
};

// The rows with an F mark, "3:PF 5:FF" (the row, then the marks of n! and
// 1/n!); "none" when every mark is P, "-" without a whole calculation test.
std::string f_marks(const std::vector<Comparison>& comparisons);

// "at tick N", or "within the first tick" for tick 0.
std::string at_tick(uint64_t tick);

// One line for the operator at the end of a run: the verdict, what it rests
// on and how the run ended, e.g. "verdict: pass; 80387 present, F marks: none
// (pass path, tick 54)"; "(pass path, within the first tick)" for tick 0.
std::string verdict_line(const RunSummary& summary, uint64_t ticks);

// One line for standard error about the keys of the script the keyboard
// lost, or "" when it lost none.
std::string dropped_keys_message(const std::vector<sim::DroppedKeys>& dropped);

// `interrupted` says that the Linux program stopped the run itself.
// `kind_seen`, when given, is the kind the screens named (for a machine that
// keeps no history of its screens).
RunSummary summarise_run(const sim::Machine& machine, const sim::RunResult& result,
                         const RecordingCoprocessor& recorder, bool interrupted,
                         const std::optional<std::string>* kind_seen = nullptr);

// The coprocessor kind a driver text on the screen names, if any.
std::optional<std::string> kind_on_screen(const sim::Screen& screen);

}  // namespace host
