#include "record/fpu_outcomes.h"

namespace host {

namespace {

// Both values of rows `first` to 9.
std::vector<FailedValue> both_from(unsigned first) {
    std::vector<FailedValue> failed;
    for (unsigned row = first; row <= 9; ++row) {
        failed.push_back({row, false});
        failed.push_back({row, true});
    }
    return failed;
}

const std::vector<FpuOutcome>& outcomes() {
    // A wrong product is carried into every later factorial and reciprocal;
    // the formatter shows a value too large for its ten digits as
    // 9999999999.0, and infinity, NaN and their reciprocals as they compare.
    static const std::vector<FpuOutcome> table = {
        {"native", false, {}, "every mark P on a sound x87"},
        {"soft", false, {}, "every mark P"},
        {"absent", true, {}, "the absent text, e.g. \"NO 80387 PRESENT IN THIS SYSTEM\""},
        {"odd-control-word",
         true,
         {},
         "seen as no coprocessor (the probe wants a high byte of 03h): the absent text"},
        {"div-ulp", false, {{3, true}}, "1/n! of row 3 F, shown as 0.0416666720"},
        {"mul-inf", false, both_from(5),
         "rows 5 to 9 F F: n! shows 9999999999.0, 1/n! 0.0000000000"},
        {"mul-nan", false, both_from(6), "rows 6 to 9 F F: both values show 0.0000000000"},
        {"mul-huge", false, both_from(7),
         "rows 7 to 9 F F: n! shows 9999999999.0, 1/n! 0.0000000000"},
    };
    return table;
}

}  // namespace

const FpuOutcome* fpu_outcome(std::string_view model) {
    for (const FpuOutcome& outcome : outcomes()) {
        if (outcome.model == model) {
            return &outcome;
        }
    }
    return nullptr;
}

}  // namespace host
