// What the terminal TERM names can do, from its terminfo entry.
#pragma once

namespace host {

// Whether the terminal `term` names (nullptr: TERM) can place the cursor and
// clear the screen, as a full-screen view needs. True when the terminal is
// not known at all, which opening the view then reports by itself.
bool terminal_places_cursor(const char* term);

}  // namespace host
