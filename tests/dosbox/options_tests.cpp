// The options as an operator types them at the DOS prompt: the tail that DOS
// hands COPTEST.EXE decides the screen and the way out, as on the simulated PC.
#include "tests/dosbox/dosbox_suite.h"

namespace {

using dosbox_suite::DOSBOX_KIND;
using dosbox_suite::DOSBOX_MODEL;
using dosbox_suite::exit_sequence_keys;
using dosbox_suite::final_screen;
using dosbox_suite::keys_at;
using dosbox_suite::scenario_of;
using dosbox_suite::simulated;
using harness::ON_STATUS_REQUEST;

enum class Path {
    PassAtOnce,   // SA: no wait
    PassWaiting,  // the key wait, ended by a key after the text
    Failure,      // FAKEFAIL: the halt prompt, left through the exit sequence
};

struct Tail {
    std::string text;
    Path path;
};

const Tail TAILS[] = {
    {"sa", Path::PassAtOnce},
    {"/SA", Path::PassAtOnce},
    {"SA/FAKEFAIL", Path::Failure},  // SA does not shorten the failure path
    {"fakefail   sa", Path::Failure},
    {"/fakefail/", Path::Failure},
    // A token that holds more than an option sets nothing.
    {"SAX", Path::PassWaiting},
    {"FAKE FAIL", Path::PassWaiting},
    {"-SA", Path::PassWaiting},
    {"SA\tFAKEFAIL", Path::PassWaiting},  // a tab is no separator
    // A token ends after 80 characters; the rest of the word starts the next.
    {std::string(80, 'X') + "SA", Path::PassAtOnce},
};

std::vector<dosbox_suite::Case> cases() {
    std::vector<dosbox_suite::Case> cases;
    for (const Tail& tail : TAILS) {
        switch (tail.path) {
            case Path::PassAtOnce:
                cases.push_back({tail.text, scenario_of(tail.text, {}), simulated(tail.text)});
                break;
            case Path::PassWaiting:
                cases.push_back({tail.text,
                                 scenario_of(tail.text, keys_at(ON_STATUS_REQUEST, 2, "a")),
                                 simulated(tail.text, "@1 a")});
                break;
            case Path::Failure:
                cases.push_back(
                    {tail.text,
                     scenario_of(tail.text, keys_at(ON_STATUS_REQUEST, 2, exit_sequence_keys())),
                     simulated(tail.text, "@10 " + exit_sequence_keys())});
                break;
        }
    }
    return cases;
}

class Options : public dosbox_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("Options", cases()); }
};

TEST_F(Options, EachTailLeadsToItsScreenAndWayOut) {
    for (const Tail& tail : TAILS) {
        SCOPED_TRACE("tail \"" + tail.text + "\"");
        const dosbox::Run* run = checked_run(tail.text);
        if (!run) {
            continue;
        }
        const harness::Progress& progress = run->report.progress;
        switch (tail.path) {
            case Path::PassAtOnce:
                EXPECT_EQ(progress.status_requests + progress.read_requests, 0);
                EXPECT_EQ(final_screen(*run),
                          expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, true)));
                break;
            case Path::PassWaiting:
                EXPECT_EQ(progress.read_requests, 1);
                EXPECT_EQ(final_screen(*run),
                          expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, false)));
                break;
            case Path::Failure:
                EXPECT_EQ(int{run->report.keys_released}, 5);
                EXPECT_EQ(final_screen(*run),
                          expected::join(expected::failure_screen(DOSBOX_MODEL, DOSBOX_KIND,
                                                                  expected::sound_rows())));
                break;
        }
    }
}

}  // namespace
