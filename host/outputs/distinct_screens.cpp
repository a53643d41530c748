#include "host/outputs/distinct_screens.h"

namespace host {

namespace {

// Two independent 64-bit hashes of the same bytes: with 128 bits, two
// different screens of one run sharing a digest is not a practical concern.
struct TwoHashes {
    uint64_t fnv = 0xCBF29CE484222325ull;
    uint64_t mix = 0x9E3779B97F4A7C15ull;
    void add(uint8_t byte) {
        fnv = (fnv ^ byte) * 0x100000001B3ull;
        mix = (mix + byte) * 0xBF58476D1CE4E5B9ull;
        mix ^= mix >> 29;
    }
};

}  // namespace

DistinctScreens::Digest DistinctScreens::digest(const sim::Screen& screen) {
    TwoHashes h;
    h.add(screen.columns);
    h.add(screen.rows);
    h.add(screen.mode);
    // What the operator can tell apart: a hidden cursor's place is not seen.
    h.add(screen.cursor_visible ? 1 : 0);
    if (screen.cursor_visible) {
        h.add(screen.cursor_column);
        h.add(screen.cursor_row);
    }
    for (const sim::Cell& cell : screen.cells) {
        h.add(cell.character);
        h.add(cell.attribute);
    }
    return Digest{h.fnv, h.mix};
}

DistinctScreens::Seen DistinctScreens::see(const sim::Screen& screen) {
    const auto [at, added] = numbers_.emplace(digest(screen), count() + 1);
    return Seen{at->second, !added};
}

std::string screen_header(const DistinctScreens::Seen& seen, uint64_t tick) {
    return "--- screen " + std::to_string(seen.number) + (seen.again ? " again" : "") + ", tick " +
           std::to_string(tick) + " ---\n";
}

}  // namespace host
