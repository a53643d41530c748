#include "host/terminal/terminal_view.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/leftovers.h"
#include "base/vga_palette.h"
#include "host/terminal/pc_keys.h"
#include "host/terminal/terminal_capabilities.h"
#include "host/terminal/terminal_glyphs.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Behind the wall clock by more than this (the PC waited for a key, or the
// host was busy), pacing starts afresh instead of racing to catch up.
constexpr auto MAX_LAG = std::chrono::milliseconds(250);
// Without pacing the screen is redrawn at most this often.
constexpr auto FAST_REDRAW = std::chrono::milliseconds(40);
// The sound runs this far behind the screen, so that the device always has
// samples while virtual time moves on in steps of up to a tick; when the
// queue runs low (at the start, after the PC waited for a key) silence tops
// it up. Sound queued beyond the limit is dropped, so the speaker never lags
// the screen by more.
constexpr std::size_t SOUND_CUSHION = SAMPLE_RATE / 10;
constexpr std::size_t SOUND_LOW_WATER = SAMPLE_RATE / 40;
constexpr std::size_t MAX_QUEUED_SAMPLES = SAMPLE_RATE / 4;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Ctrl-Z, which raw mode delivers as a character instead of SIGTSTP.
constexpr unsigned CTRL_Z = 0x1A;

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t suspend_requested = 0;
volatile std::sig_atomic_t continued = 0;
// The handlers the view's own replace while it is open (those that remove
// the program's leftovers), put back when it closes.
struct sigaction replaced_actions[std::size(STOP_SIGNALS)];

// What puts the terminal back from inside a signal handler, where ncurses
// cannot be called: the terminal modes found at start and the sequences that
// leave the full-screen mode and show the cursor again.
struct termios saved_modes;
bool modes_saved = false;
char restore_sequence[256];
std::size_t restore_length = 0;

void emergency_restore() {
    if (modes_saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    }
    if (restore_length > 0) {
        // Never waiting: a terminal nobody reads (or one stopped by Ctrl-S)
        // would hold the program here for ever. What does not fit now is
        // left out.
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0) {
            fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        }
        [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, restore_sequence, restore_length);
        if (flags >= 0) {
            fcntl(STDOUT_FILENO, F_SETFL, flags);
        }
    }
}

void on_stop_signal(int signal) {
    if (stop_requested != 0) {
        // Asked twice: the run did not stop in time. Leave at once, but
        // never with the terminal in raw mode.
        emergency_restore();
        remove_leftovers_now();
        _exit(128 + signal);
    }
    stop_requested = signal;
}

void on_suspend_signal(int) {
    suspend_requested = 1;
}

void on_continue_signal(int) {
    continued = 1;
}

void catch_suspend() {
    struct sigaction action {};
    action.sa_handler = on_suspend_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTSTP, &action, nullptr);
}

// Our handlers go in before ncurses starts, which then leaves these signals
// to us.
void catch_signals() {
    stop_requested = 0;
    suspend_requested = 0;
    continued = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal ends a wait at once
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &action, &replaced_actions[i]);
    }
    catch_suspend();
    action.sa_handler = on_continue_signal;
    sigaction(SIGCONT, &action, nullptr);
}

void release_signals() {
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &replaced_actions[i], nullptr);
    }
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
}

void append_capability(const char* name) {
    char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
        return;
    }
    const std::size_t length = std::strlen(text);
    if (restore_length + length < sizeof restore_sequence) {
        std::memcpy(restore_sequence + restore_length, text, length);
        restore_length += length;
    }
}

// Code page 437 wants a UTF-8 terminal; a locale that says nothing (as in
// many containers and CI shells) is taken to mean one. One that is set and
// is not UTF-8 (LC_ALL=C) is honoured: the view then draws its lines with the
// terminal's own line-drawing set.
void choose_locale() {
    std::setlocale(LC_ALL, "");
    bool named = false;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        named = named || (value != nullptr && *value != '\0');
    }
    if (!named && !locale_is_utf8()) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// The line-drawing set's cell for `glyph`.
const cchar_t* line_drawing_cell(LineGlyph glyph) {
    switch (glyph) {
        case LineGlyph::Horizontal:
            return WACS_HLINE;
        case LineGlyph::Vertical:
            return WACS_VLINE;
        case LineGlyph::UpperLeft:
            return WACS_ULCORNER;
        case LineGlyph::UpperRight:
            return WACS_URCORNER;
        case LineGlyph::LowerLeft:
            return WACS_LLCORNER;
        case LineGlyph::LowerRight:
            return WACS_LRCORNER;
        case LineGlyph::TeeLeft:
            return WACS_LTEE;
        case LineGlyph::TeeRight:
            return WACS_RTEE;
        case LineGlyph::TeeDown:
            return WACS_TTEE;
        case LineGlyph::TeeUp:
            return WACS_BTEE;
        case LineGlyph::Cross:
            return WACS_PLUS;
        case LineGlyph::Block:
            return WACS_BLOCK;
        case LineGlyph::Shade:
            return WACS_CKBOARD;
    }
    return WACS_BLOCK;
}

// The cell that shows `shown` with `attributes` and colour `pair`: the
// character itself on a UTF-8 terminal, otherwise the line-drawing set's
// glyph or an ASCII stand-in.
cchar_t cell_for(char32_t shown, attr_t attributes, short pair, bool utf8) {
    cchar_t c;
    wchar_t text[CCHARW_MAX + 1] = {static_cast<wchar_t>(shown), L'\0'};
    if (!utf8) {
        if (const std::optional<LineGlyph> glyph = line_glyph_of(shown)) {
            attr_t acs = 0;
            short unused = 0;
            getcchar(line_drawing_cell(*glyph), text, &acs, &unused, nullptr);
            attributes |= acs;
        } else {
            text[0] = static_cast<wchar_t>(ascii_stand_in(shown));
            text[1] = L'\0';
        }
    }
    setcchar(&c, text, attributes, pair, nullptr);
    return c;
}

// The ANSI colour numbers of the terminal for the CGA's red-green-blue
// bit order.
constexpr short ANSI_OF_CGA[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::vector<std::string> wrap(const std::string& text, unsigned width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t space = text.find(' ', at);
        if (space == std::string::npos) {
            space = text.size();
        }
        const std::string word = text.substr(at, space - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = space + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

unsigned first_row_shown(const sim::Screen& screen, unsigned terminal_rows) {
    if (terminal_rows >= screen.rows || screen.rows == 0) {
        return 0;
    }
    const unsigned last = screen.rows - 1u;
    bool used = screen.cursor_visible && screen.cursor_row == last;
    for (unsigned column = 0; column < screen.columns && !used; ++column) {
        const sim::Cell& cell = screen.at(column, last);
        const bool blank =
            cell.character == 0x00 || cell.character == 0x20 || cell.character == 0xFF;
        used = !blank || background_of(cell.attribute) != 0;
    }
    return used ? screen.rows - terminal_rows : 0;
}

bool no_color_requested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

TerminalView::TerminalView(Settings settings) : settings_(settings) {}

TerminalView::~TerminalView() {
    close();
}

bool TerminalView::open(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "not a terminal";
        return false;
    }
    choose_locale();
    modes_saved = tcgetattr(STDIN_FILENO, &saved_modes) == 0;

    const char* term = std::getenv("TERM");
    const char* term_name = term && *term ? term : nullptr;
    const std::string named = std::string("this terminal (TERM=") + (term ? term : "") + ")";
    // A terminal that cannot place the cursor (TERM=dumb, an editor's shell
    // buffer, a CI log) would show a line of the frame and nothing else.
    if (!terminal_places_cursor(term_name)) {
        error = named + " cannot place the cursor";
        return false;
    }

    // The size is the terminal's own (TIOCGWINSZ), not LINES and COLUMNS,
    // which a shell may have exported for another window: an 80x25 screen
    // drawn on a smaller terminal would take keys the operator cannot see.
    // With use_tioctl ncurses takes the size from the terminal and writes it
    // into LINES and COLUMNS (use_env(FALSE) as well would stop it from
    // following a resize).
    use_tioctl(TRUE);
    utf8_ = locale_is_utf8();
    catch_signals();
    SCREEN* screen = newterm(term_name, stdout, stdin);
    if (screen == nullptr) {
        release_signals();
        error = named + " is not known";
        return false;
    }
    screen_ = screen;
    open_ = true;
    restore_length = 0;
    append_capability("rmcup");
    append_capability("sgr0");
    append_capability("cnorm");

    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);

    if (settings_.colour && has_colors() && start_color() == OK) {
        colours_ = COLORS >= 16 ? 16 : 8;
    }
    anchor_wall_ = Clock::now();
    last_draw_ = Clock::time_point{};
    return true;
}

void TerminalView::close() {
    if (!open_) {
        return;
    }
    if (settings_.sound) {
        settings_.sound->stop();
    }
    curs_set(1);
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    open_ = false;
    restore_length = 0;
    release_signals();
}

int TerminalView::stop_signal() const {
    return stop_requested;
}

void TerminalView::stop_if_asked() const {
    if (stop_requested != 0) {
        throw sim::ProgramEnded{
            sim::RunResult{sim::Ending::TickLimit, 0, "stopped by the operator"}};
    }
}

void TerminalView::time_advanced(sim::Machine& machine) {
    stop_if_asked();
    if (!open_) {
        return;
    }
    read_keys(machine);
    const bool paced = pacing(machine);
    feed_sound(machine, paced);
    const bool due = paced || Clock::now() - last_draw_ >= FAST_REDRAW;
    if (due) {
        draw(machine, false);
    }
    if (paced) {
        pace(machine);
    }
    stop_if_asked();
}

bool TerminalView::key_needed(sim::Machine& machine) {
    if (!open_) {
        return false;
    }
    draw(machine, false);
    // The PC's clock goes on while it waits, at its own rate even with
    // --fast: nothing runs meanwhile, and the operator needs the time to
    // answer. Each tick without a key goes back to the machine, which moves
    // on a tick and asks again.
    if (!pacing(machine)) {
        anchor(machine);
    }
    const uint64_t next_tick = (machine.ticks() + 1) * sim::CLOCKS_PER_TICK;
    for (;;) {
        stop_if_asked();
        if (read_keys(machine) > 0) {
            return true;
        }
        draw(machine, false);
        const auto now = Clock::now();
        const auto due = wall_time_of(next_tick);
        if (now >= due) {
            return true;
        }
        wait_for_input(std::min<std::chrono::milliseconds>(
            std::chrono::ceil<std::chrono::milliseconds>(due - now),
            std::chrono::milliseconds(200)));
    }
}

void TerminalView::finish(sim::Machine& machine) {
    if (!open_) {
        return;
    }
    feed_sound(machine, pacing(machine));
    draw(machine, true);
}

unsigned TerminalView::read_keys(sim::Machine& machine) {
    suspend_if_asked(machine);
    unsigned pressed = 0;
    for (;;) {
        wint_t code = 0;
        const int kind = get_wch(&code);
        if (kind == ERR) {
            return pressed;
        }
        const bool function_key = kind == KEY_CODE_YES;
        if (function_key && code == KEY_RESIZE) {
            full_redraw_ = true;
            draw(machine, true);
            continue;
        }
        if (!function_key && code == CTRL_C) {
            stop_requested = SIGINT;
            return pressed;
        }
        if (!function_key && code == CTRL_Z) {
            suspend_requested = 1;
            suspend_if_asked(machine);
            continue;
        }
        if (const std::optional<sim::Key> key = pc_key(function_key, code)) {
            // The operator cannot see what such a key would answer.
            if (too_small_for(machine.visible_screen())) {
                ++keys_held_back_;
                continue;
            }
            machine.press_key(*key);
            ++pressed;
        }
    }
}

void TerminalView::suspend_if_asked(sim::Machine& machine) {
    if (suspend_requested != 0) {
        suspend_requested = 0;
        if (settings_.sound) {
            settings_.sound->stop();
        }
        endwin();
        // As the terminal's own Ctrl-Z would: the whole job stops, and its
        // shell takes the terminal. (A job without job control is not
        // stopped, and simply goes on.)
        std::signal(SIGTSTP, SIG_DFL);
        kill(0, SIGTSTP);
        catch_suspend();
        continued = 1;
    }
    if (continued != 0) {
        continued = 0;
        // The window may have been resized while the shell had it, with no
        // SIGWINCH for us: the size is taken now, so that the first drawing
        // fits (ncurses itself would find out only while drawing).
        struct winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
            (size.ws_row != LINES || size.ws_col != COLS)) {
            resize_term(size.ws_row, size.ws_col);
        }
        clearok(curscr, TRUE);
        cursor_state_ = -1;
        draw(machine, true);
        // Virtual time stood still.
        anchor(machine);
    }
}

void TerminalView::wait_for_input(std::chrono::milliseconds timeout) {
    struct pollfd input {
        STDIN_FILENO, POLLIN, 0
    };
    // A signal (a resize, Ctrl-C from outside) ends the wait early.
    poll(&input, 1, static_cast<int>(timeout.count()));
}

void TerminalView::anchor(const sim::Machine& machine) {
    anchor_wall_ = Clock::now();
    anchor_clock_ = machine.clocks();
}

Clock::time_point TerminalView::wall_time_of(uint64_t clocks) const {
    const double elapsed = double(clocks) - double(anchor_clock_);
    return anchor_wall_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(elapsed / sim::PIT_INPUT_HZ));
}

bool TerminalView::pacing(const sim::Machine& machine) {
    if (settings_.paced) {
        return true;
    }
    if (!real_time_now_ && settings_.verdict_known && settings_.verdict_known()) {
        real_time_now_ = true;
        anchor(machine);
    }
    return real_time_now_;
}

void TerminalView::pace(sim::Machine& machine) {
    auto now = Clock::now();
    if (now > wall_time_of(machine.clocks()) + MAX_LAG) {
        anchor(machine);
        return;
    }
    // The target is taken afresh each time: a suspension moves the anchor.
    while (now < wall_time_of(machine.clocks())) {
        stop_if_asked();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(wall_time_of(machine.clocks()) - now);
        wait_for_input(left);
        if (read_keys(machine) > 0) {
            draw(machine, false);
        }
        now = Clock::now();
    }
}

void TerminalView::speaker_changed(const sim::SpeakerChange& change) {
    if (settings_.sound) {
        wave_.change(change, pending_);
    }
}

void TerminalView::feed_sound(const sim::Machine& machine, bool real_time) {
    if (!settings_.sound) {
        return;
    }
    samples_.clear();
    if (!real_time) {
        // Sound at the speed of a --fast run would only be noise: the wave
        // moves on, silent, until real time begins.
        pending_.clear();
        wave_.render_until(machine.clocks(), samples_);
        samples_.clear();
        return;
    }
    const std::size_t queued = settings_.sound->queued();
    if (queued < SOUND_LOW_WATER) {
        samples_.assign(SOUND_CUSHION - queued, 0);
    }
    samples_.insert(samples_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    wave_.render_until(machine.clocks(), samples_);
    if (queued + samples_.size() > MAX_QUEUED_SAMPLES) {
        const std::size_t keep = MAX_QUEUED_SAMPLES > queued ? MAX_QUEUED_SAMPLES - queued : 0;
        samples_.erase(samples_.begin(), samples_.end() - std::min(keep, samples_.size()));
    }
    settings_.sound->play(samples_);
}

short TerminalView::colour_pair(uint8_t foreground, uint8_t background) {
    const unsigned key = foreground * 16u + background;
    const auto found = pairs_.find(key);
    if (found != pairs_.end()) {
        return found->second;
    }
    if (next_pair_ >= COLOR_PAIRS) {
        return 0;
    }
    const auto curses_colour = [this](uint8_t vga) {
        const short base = ANSI_OF_CGA[vga & 7];
        return static_cast<short>(colours_ == 16 && (vga & 8) ? base + 8 : base);
    };
    const short pair = next_pair_++;
    init_pair(pair, curses_colour(foreground), curses_colour(background));
    pairs_.emplace(key, pair);
    return pair;
}

void TerminalView::draw_too_small(unsigned columns, unsigned rows) {
    erase();
    char size[64];
    std::snprintf(size, sizeof size, "%ux%u", columns, rows);
    const std::string text =
        std::string("coptest shows the PC's ") + std::to_string(drawn_.columns) + "x" +
        std::to_string(drawn_.rows) + " screen and needs a terminal of at least " +
        std::to_string(drawn_.columns) + "x" + std::to_string(drawn_.rows - 1) + "; this one is " +
        size +
        ". Enlarge the window to see it. Keys typed meanwhile are not given to the PC. Ctrl-C "
        "ends the program.";
    const unsigned width = columns > 4 ? columns - 2 : 1;
    const std::vector<std::string> lines = wrap(text, width);
    const int top = lines.size() < rows ? int(rows - lines.size()) / 2 : 0;
    for (std::size_t i = 0; i < lines.size() && top + int(i) < int(rows); ++i) {
        mvaddnstr(top + int(i), 1, lines[i].c_str(), int(width));
    }
    curs_set(0);
    cursor_state_ = 0;
    refresh();
}

bool TerminalView::too_small_for(const sim::Screen& screen) const {
    return static_cast<unsigned>(COLS) < screen.columns ||
           static_cast<unsigned>(LINES) + 1 < screen.rows;
}

void TerminalView::draw(const sim::Machine& machine, bool force) {
    last_draw_ = Clock::now();
    sim::Screen screen = machine.visible_screen();
    const unsigned columns = static_cast<unsigned>(COLS);
    const unsigned rows = static_cast<unsigned>(LINES);
    if (too_small_for(screen)) {
        drawn_ = screen;
        if (force || !showing_message_) {
            draw_too_small(columns, rows);
        }
        showing_message_ = true;
        full_redraw_ = true;
        return;
    }
    // One row short (an 80x24 terminal, a tmux pane under its status line):
    // the PC's last row is left out while it is blank, else its first.
    const unsigned first_row = first_row_shown(screen, rows);
    const unsigned end_row = std::min<unsigned>(screen.rows, first_row + rows);
    if (first_row != first_row_) {
        first_row_ = first_row;
        full_redraw_ = true;
    }
    if (showing_message_ || force || full_redraw_ || screen.columns != drawn_.columns ||
        screen.rows != drawn_.rows || drawn_.cells.size() != screen.cells.size()) {
        erase();
        drawn_.cells.clear();
        full_redraw_ = false;
        showing_message_ = false;
    }
    for (unsigned row = first_row; row < end_row; ++row) {
        for (unsigned column = 0; column < screen.columns; ++column) {
            const sim::Cell& cell = screen.at(column, row);
            if (!drawn_.cells.empty() && drawn_.at(column, row) == cell) {
                continue;
            }
            const uint8_t fg = foreground_of(cell.attribute);
            const uint8_t bg = background_of(cell.attribute);
            attr_t attributes = blinks(cell.attribute) ? A_BLINK : A_NORMAL;
            short pair = 0;
            char32_t shown = sim::cp437_to_unicode(cell.character);
            if (colours_ > 0) {
                pair = colour_pair(fg, bg);
                if (colours_ == 8 && (fg & 8)) {
                    attributes |= A_BOLD;
                }
            } else {
                // Without colour: a light background as reverse video, the
                // bright colours as bold, and nothing where the colours match.
                if (bg != 0) {
                    attributes |= A_REVERSE;
                }
                if (fg & 8) {
                    attributes |= A_BOLD;
                }
                if ((fg & 7) == bg && !(fg & 8)) {
                    shown = U' ';
                }
            }
            const cchar_t c = cell_for(shown, attributes, pair, utf8_);
            mvadd_wch(static_cast<int>(row - first_row), static_cast<int>(column), &c);
        }
    }
    drawn_ = screen;
    const bool cursor_shown =
        screen.cursor_visible && screen.cursor_row >= first_row && screen.cursor_row < end_row;
    const int cursor = cursor_shown ? 1 : 0;
    if (cursor != cursor_state_) {
        curs_set(cursor);
        cursor_state_ = cursor;
    }
    if (cursor_shown) {
        move(static_cast<int>(screen.cursor_row - first_row), screen.cursor_column);
    }
    refresh();
}

}  // namespace host
