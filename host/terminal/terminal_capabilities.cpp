// <term.h> defines a macro for every capability (`lines`, `columns`, ...),
// so it is kept to this file.
#include "host/terminal/terminal_capabilities.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace host {

namespace {

bool has_string_capability(const char* name) {
    const char* text = tigetstr(name);
    return text != nullptr && text != reinterpret_cast<const char*>(-1) && *text != '\0';
}

}  // namespace

bool terminal_places_cursor(const char* term) {
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) {
        return true;
    }
    const bool can = has_string_capability("cup") && has_string_capability("clear");
    del_curterm(cur_term);
    return can;
}

}  // namespace host
