// The simulated PC's screen, keyboard and speaker in a terminal, live.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/terminal/speaker_sound.h"
#include "host/terminal/speaker_wave.h"
#include "sim/machine.h"

namespace host {

// Drives a run from the terminal: it paces virtual time to the wall clock
// (the PC's 18.2 ticks a second), hands typed keys to the PC's keyboard,
// redraws the screen as it changes and feeds the speaker to the audio device.
// Ctrl-C, SIGINT, SIGTERM and SIGHUP stop the run; the terminal is given back
// as it was found in every case. Ctrl-Z (or SIGTSTP) suspends the run with
// the terminal given back and virtual time standing still; on resuming the
// screen is drawn afresh.
//
// A terminal one row short of the PC's screen shows all rows but the last
// while the last is blank, and all rows but the first while it is not. A
// smaller terminal shows a message instead, and the keys typed while it does
// are not given to the PC (the operator cannot see what they would answer).
class TerminalView : public sim::Observer {
  public:
    struct Settings {
        bool paced = true;  // false: virtual time as fast as it goes
        // Without pacing: whether the run has its verdict, from which on the
        // program only waits for the operator (the final key wait, the halt
        // prompt), so that time goes at the PC's rate again.
        std::function<bool()> verdict_known;
        bool colour = true;             // false: attributes only (NO_COLOR)
        SpeakerSound* sound = nullptr;  // nullptr: silent
    };

    explicit TerminalView(Settings settings);
    ~TerminalView() override;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Takes over the terminal; false (with the reason) when it cannot.
    bool open(std::string& error);
    // Gives the terminal back; safe to call more than once.
    void close();

    void time_advanced(sim::Machine& machine) override;
    bool key_needed(sim::Machine& machine) override;

    // The speaker changed: its sound so far is rendered up to the change.
    void speaker_changed(const sim::SpeakerChange& change);

    // Shows the screen as the run left it.
    void finish(sim::Machine& machine);

    // The signal that stopped the run (SIGINT for Ctrl-C), or 0.
    int stop_signal() const;

    // Keys typed while the screen was hidden, which the PC never got.
    unsigned keys_held_back() const { return keys_held_back_; }

  private:
    void stop_if_asked() const;
    // Suspends the run if asked (Ctrl-Z, SIGTSTP), and draws the screen
    // afresh after a suspension or a stop from outside (SIGCONT).
    void suspend_if_asked(sim::Machine& machine);
    // The wall-clock time at which virtual time reaches `clocks`.
    std::chrono::steady_clock::time_point wall_time_of(uint64_t clocks) const;
    // Whether the terminal is too small to show `screen`.
    bool too_small_for(const sim::Screen& screen) const;
    // Reads every key that has arrived; returns how many reached the PC.
    unsigned read_keys(sim::Machine& machine);
    // Waits up to `timeout` for terminal input or a signal.
    void wait_for_input(std::chrono::milliseconds timeout);
    // Whether virtual time goes at the PC's rate now.
    bool pacing(const sim::Machine& machine);
    void pace(sim::Machine& machine);
    void anchor(const sim::Machine& machine);
    // Queues the sound up to now; without `real_time` it is rendered and
    // thrown away.
    void feed_sound(const sim::Machine& machine, bool real_time);
    void draw(const sim::Machine& machine, bool force);
    void draw_too_small(unsigned columns, unsigned rows);
    short colour_pair(uint8_t foreground, uint8_t background);

    Settings settings_;
    bool open_ = false;
    bool utf8_ = true;            // the locale writes UTF-8; else line drawing and ASCII
    bool real_time_now_ = false;  // without pacing: the verdict is known
    void* screen_ = nullptr;      // ncurses' SCREEN
    std::chrono::steady_clock::time_point anchor_wall_;
    uint64_t anchor_clock_ = 0;
    std::chrono::steady_clock::time_point last_draw_;
    bool full_redraw_ = true;
    bool showing_message_ = false;
    unsigned first_row_ = 0;  // the PC's row shown on the terminal's top row
    unsigned keys_held_back_ = 0;
    sim::Screen drawn_;
    int cursor_state_ = -1;
    unsigned colours_ = 0;  // 0, 8 or 16
    std::map<unsigned, short> pairs_;
    short next_pair_ = 1;
    SpeakerWave wave_;
    std::vector<int16_t> samples_;
    std::vector<int16_t> pending_;  // rendered up to the last change, not yet queued
};

// The PC's row that a terminal of `terminal_rows` rows shows at its top: 0,
// or 1 when the terminal is one row short and the PC's last row holds
// something the operator could see (a character, a background colour, the
// cursor).
unsigned first_row_shown(const sim::Screen& screen, unsigned terminal_rows);

// Whether the NO_COLOR convention asks for no colour.
bool no_color_requested();

}  // namespace host
