// DOS's console output device. It records every byte it is given and
// understands these escape sequences: ESC "[2J" clears the display and homes
// the cursor, ESC "[3;3z" and ESC "[3;4z" show and hide the cursor; on its
// own display also ESC "[r;cH" (or "f") places the cursor at row r, column c,
// counted from 1, and ESC "[...m" sets the attribute of what follows: 0 grey
// on black, 1 bright, 5 blink, 7 reverse, 30 to 37 foreground, 40 to 47
// background, in ANSI's colour order. Other bytes are drawn: through the BIOS
// teletype on the active page when the machine has a video BIOS, otherwise on
// the device's own 80x25 display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board_events.h"
#include "sim/machine.h"
#include "sim/video_bios.h"

namespace sim {

class ConsoleDevice {
  public:
    // `video` is nullptr on a machine without a video BIOS.
    ConsoleDevice(VideoBios* video, DisplayEvents& events);

    void write(uint8_t byte);

    const std::string& output() const { return output_; }
    const Screen& display() const { return display_; }  // its own display

    // Text put on the display without counting as program output (the
    // prompt line at power-on).
    void show_text(const std::string& text);

  private:
    void feed(uint8_t byte);
    void interpret(const std::string& sequence);
    void set_attributes(const std::vector<unsigned>& parameters);
    void flush_pending();
    void draw(uint8_t byte);
    void line_feed();

    VideoBios* video_;
    DisplayEvents& events_;
    std::string output_;
    std::string pending_;  // an escape sequence being collected
    Screen display_;
    uint8_t attribute_ = 0x07;  // of what its own display draws next
};

}  // namespace sim
