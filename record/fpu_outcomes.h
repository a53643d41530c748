// What each coprocessor model leads to on the screen, for --list-fpus and the
// docs/using.md: which marks come out F and what the rows then show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct FailedValue {
    unsigned row = 0;         // 1..9, the row counter on screen
    bool reciprocal = false;  // false: n!, true: 1/n!
    bool operator==(const FailedValue&) const = default;
};

struct FpuOutcome {
    std::string_view model;
    bool seen_absent = false;           // the probe finds no coprocessor
    std::vector<FailedValue> failures;  // the F marks, in screen order
    std::string_view shown;             // what the operator sees, one line
};

// nullptr for a model this table does not describe.
const FpuOutcome* fpu_outcome(std::string_view model);

}  // namespace host
