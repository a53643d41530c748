// The screens of a live run, kept to be printed as --screens prints them once
// the terminal is given back. Each distinct screen is kept once; the times a
// screen came back are kept as its number and tick, and a prompt that blinks
// for hours comes back without end: between two new screens only the first
// and the last RETURNS_KEPT returns are kept, and the ones between are
// counted and printed as one line. What is kept grows with the number of
// distinct screens, not with the length of the run.
#pragma once

#include <cstdint>
#include <vector>

#include "host/outputs/distinct_screens.h"
#include "sim/machine.h"

namespace host {

class KeptScreens {
  public:
    static constexpr std::size_t RETURNS_KEPT = 500;

    void add(const DistinctScreens::Seen& distinct, const sim::SeenScreen& seen);
    // Prints the screens in order: each new one with its header and rows,
    // each return with its header alone.
    void print() const;

    std::size_t screens() const { return screens_.size(); }
    // Returns kept, in all: never more than 2 * RETURNS_KEPT for each screen.
    std::size_t returns_kept() const;

  private:
    struct Return {
        unsigned number = 0;
        uint64_t tick = 0;
    };
    // A new screen and the returns until the next one.
    struct Stretch {
        unsigned number = 0;
        uint64_t tick = 0;
        std::vector<Return> first;                    // the first RETURNS_KEPT
        std::vector<Return> last;                     // a ring of the last RETURNS_KEPT after those
        std::size_t oldest = 0;                       // of `last`, once full
        uint64_t left_out = 0;                        // returns between `first` and `last`
        uint64_t left_out_from = 0, left_out_to = 0;  // their first and last tick
    };
    std::vector<sim::Screen> screens_;  // by number - 1
    std::vector<Stretch> stretches_;
};

}  // namespace host
