// The screens the operator saw during a run.
#pragma once

#include <optional>
#include <vector>

#include "sim/machine.h"

namespace sim {

// Keeps the distinct screens in the order they appeared, and the screen as it
// stood before the last mode set that followed fresh output.
class ScreenHistory {
  public:
    // Time moved on: remember the screen if it changed.
    void time_passed(const Screen& visible, uint64_t tick);
    // A mode set is about to clear or replace the screen.
    void before_mode_set(const Screen& visible, uint64_t tick);
    // The program drew, scrolled or cleared something.
    void output() { fresh_output_ = true; }
    // The power-on screen is not program output.
    void forget_output() { fresh_output_ = false; }

    // Without keeping, only the newest screen is held, for comparison.
    void set_keeping(bool keep) { keep_ = keep; }
    void set_listener(RunListener* listener) { listener_ = listener; }

    const std::vector<SeenScreen>& seen() const { return seen_; }
    Screen last_seen(const Screen& visible) const;

  private:
    void remember(const Screen& visible, uint64_t tick);

    std::vector<SeenScreen> seen_;
    std::optional<Screen> newest_;
    bool keep_ = true;
    RunListener* listener_ = nullptr;
    std::optional<Screen> before_last_mode_set_;
    bool fresh_output_ = false;
};

}  // namespace sim
