#include "host/outputs/kept_screens.h"

#include "base/standard_output.h"

namespace host {

void KeptScreens::add(const DistinctScreens::Seen& distinct, const sim::SeenScreen& seen) {
    if (!distinct.again) {
        screens_.push_back(seen.screen);
        stretches_.push_back(Stretch{distinct.number, seen.tick, {}, {}, 0, 0, 0, 0});
        return;
    }
    if (stretches_.empty()) {
        return;  // a return needs the screen it returns to, which came first
    }
    Stretch& s = stretches_.back();
    const Return r{distinct.number, seen.tick};
    if (s.first.size() < RETURNS_KEPT) {
        s.first.push_back(r);
    } else if (s.last.size() < RETURNS_KEPT) {
        s.last.push_back(r);
    } else {
        const Return dropped = s.last[s.oldest];
        if (s.left_out == 0) {
            s.left_out_from = dropped.tick;
        }
        s.left_out_to = dropped.tick;
        ++s.left_out;
        s.last[s.oldest] = r;
        s.oldest = (s.oldest + 1) % RETURNS_KEPT;
    }
}

void KeptScreens::print() const {
    auto header = [](unsigned number, bool again, uint64_t tick) {
        print_out(screen_header(DistinctScreens::Seen{number, again}, tick));
    };
    for (const Stretch& s : stretches_) {
        header(s.number, false, s.tick);
        print_out(screens_[s.number - 1].text());
        for (const Return& r : s.first) {
            header(r.number, true, r.tick);
        }
        if (s.left_out > 0) {
            print_out("--- " + std::to_string(s.left_out) +
                      " more returns of screens seen before, tick " +
                      std::to_string(s.left_out_from) + " to " + std::to_string(s.left_out_to) +
                      ", not kept ---\n");
        }
        for (std::size_t i = 0; i < s.last.size(); ++i) {
            const Return& r = s.last[(s.oldest + i) % s.last.size()];
            header(r.number, true, r.tick);
        }
    }
}

std::size_t KeptScreens::returns_kept() const {
    std::size_t n = 0;
    for (const Stretch& s : stretches_) {
        n += s.first.size() + s.last.size();
    }
    return n;
}

}  // namespace host
