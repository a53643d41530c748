// Which screens of a run are new and which came back. A prompt that blinks
// shows the same two screens for as long as it waits: each is new once, and
// from then on it is that screen again. Only a digest of each distinct
// screen is kept, not the screen, so a run that blinks for days keeps no
// more than one that blinks once.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sim/machine.h"

namespace host {

class DistinctScreens {
  public:
    struct Seen {
        unsigned number = 0;  // from 1, in the order the screens first appeared
        bool again = false;   // shown before in the run
    };
    Seen see(const sim::Screen& screen);
    unsigned count() const { return static_cast<unsigned>(numbers_.size()); }

  private:
    struct Digest {
        uint64_t a = 0, b = 0;
        bool operator==(const Digest&) const = default;
    };
    struct DigestHash {
        std::size_t operator()(const Digest& d) const { return static_cast<std::size_t>(d.a); }
    };
    static Digest digest(const sim::Screen& screen);

    std::unordered_map<Digest, unsigned, DigestHash> numbers_;
};

// The line that heads a screen in --screens: "--- screen 3, tick 20 ---" for
// a new one, "--- screen 3 again, tick 40 ---" for one that came back (which
// is not printed again).
std::string screen_header(const DistinctScreens::Seen& seen, uint64_t tick);

}  // namespace host
