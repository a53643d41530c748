/*
 * Derives a run summary from one screen's text alone: first the kind, then the absent text built
 * from it, then the marks and the failure text. What the screen does not show, such as the
 * compared patterns, keeps its default.
 */
#include "record/screen_verdict.h"

namespace host {

namespace {

// Where the result rows stand and where their marks are: the n! mark in
// column 38, the 1/n! mark in column 42.
constexpr unsigned FIRST_RESULT_ROW = 8;
constexpr unsigned RESULT_ROWS = 9;
constexpr unsigned FACTORIAL_MARK = 38;
constexpr unsigned RECIPROCAL_MARK = 42;

bool shows(const sim::Screen& screen, const char* text) {
    return screen.text().find(text) != std::string::npos;
}

}  // namespace

RunSummary summary_on_screen(const sim::Screen& screen, bool forced) {
    RunSummary s;
    s.kind = kind_on_screen(screen);
    if (!s.kind) {
        return s;
    }
    if (shows(screen, ("NO " + *s.kind + " PRESENT").c_str())) {
        s.verdict = Verdict::NoCoprocessor;
        return s;
    }
    for (unsigned k = 1; k <= RESULT_ROWS; ++k) {
        // Row k stands on screen row 7 + k, so k = 9 reads row 16.
        const std::string line = screen.row_text(FIRST_RESULT_ROW + k - 1);
        for (const unsigned column : {FACTORIAL_MARK, RECIPROCAL_MARK}) {
            const char mark = line.size() > column ? line[column] : ' ';
            if (mark != 'P' && mark != 'F') {
                // One missing mark discards them all and leaves the verdict Unknown.
                s.comparisons.clear();
                return s;
            }
            Comparison c;
            c.row = k;
            c.reciprocal = column == RECIPROCAL_MARK;
            c.equal = mark == 'P';
            s.comparisons.push_back(c);
        }
    }
    bool every_p = true;
    for (const Comparison& c : s.comparisons) {
        every_p = every_p && c.equal;
    }
    if (shows(screen, "HAS FAILED CALCULATION TEST!!")) {
        // All P under a failure text is fake only if the caller says the failure was forced.
        s.verdict = every_p && forced ? Verdict::FakeFailure : Verdict::Fail;
    } else {
        s.verdict = every_p ? Verdict::Pass : Verdict::Unknown;
    }
    return s;
}

}  // namespace host
