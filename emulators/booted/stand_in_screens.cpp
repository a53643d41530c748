/*
 * Reads the outcome of a run from the text on the screen: stand_in_watch fills a Watch with three
 * callbacks, none of which keeps state between screens.
 */
#include "emulators/booted/stand_in_screens.h"

#include <regex>

namespace booted {

namespace {

// The top left corner of the title frame in code page 437.
constexpr uint8_t FRAME_CORNER = 0xD5;
const std::regex ENDED("COPTEST\\.EXE ended with return code ([0-9]+)\\.");
constexpr char ERROR_START[] = "COPTEST: ";

}  // namespace

Watch stand_in_watch() {
    Watch watch;
    // Each cell is a character byte followed by its attribute, so cells[0] is the top left
    // character.
    watch.started = [](const harness::Screen& screen) { return screen.cells[0] == FRAME_CORNER; };
    watch.ended = [](const harness::Screen& screen) -> std::optional<int> {
        for (const std::string& row : rows_of(screen)) {
            std::smatch found;
            if (std::regex_search(row, found, ENDED)) {
                return std::stoi(found[1]);
            }
        }
        return std::nullopt;
    };
    watch.failed = [](const harness::Screen& screen) -> std::optional<std::string> {
        for (const std::string& row : rows_of(screen)) {
            if (row.starts_with(ERROR_START)) {
                // sizeof counts the closing NUL: 10 - 1 skips the nine characters of the prefix.
                return row.substr(sizeof ERROR_START - 1);
            }
        }
        return std::nullopt;
    };
    return watch;
}

}  // namespace booted
