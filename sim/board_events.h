// What the parts of the board ask of the board itself: letting virtual time
// run while the program waits, and telling it what the display did.
#pragma once

namespace sim {

class KeyWaits {
  public:
    virtual ~KeyWaits() = default;
    // A status poll found no key: a little time passes.
    virtual void empty_poll() = 0;
    // A blocking read found the buffer empty. Returns once a key is in the
    // BIOS buffer; ends the run when none can ever come.
    virtual void wait_for_key() = 0;
};

class DisplayEvents {
  public:
    virtual ~DisplayEvents() = default;
    // Service 00h, or the console device's clear of its own display, is about
    // to run.
    virtual void before_mode_set() = 0;
    virtual void screen_drawn() = 0;     // cells were written, scrolled or cleared
    virtual void display_changed() = 0;  // the cursor or the page changed
    virtual void bell() = 0;
};

}  // namespace sim
