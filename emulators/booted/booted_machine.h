// A PC emulator that boots a disk image by itself and is watched from
// outside, as an operator watches a real machine: the driver stops it, reads
// its memory (the text page and the BIOS data area), presses keys on it and
// lets it go on; where the emulator can, it also stops at each mode set, so
// that the screen a mode set clears at once is seen. QEMU (through its monitor) and Bochs (through
// its debugger) are driven this way; neither runs anything of ours inside the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_runner.h"

namespace booted {

class Machine {
  public:
    virtual ~Machine() = default;

    // Stops the emulated machine; nothing runs in it until resume().
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    // `size` bytes of physical memory from `address`, read while paused.
    virtual std::optional<std::vector<uint8_t>> read(uint32_t address, uint32_t size) = 0;
    // Presses and releases a key, while paused: the character and scan code
    // that the BIOS keyboard service is to give for it.
    virtual bool press(const dosbox::Key& key) = 0;
    // Emulated seconds since power-on, while paused.
    virtual std::optional<double> seconds() = 0;
    // Asks the emulator to end.
    virtual void quit() = 0;
    // Why the last call failed.
    virtual std::string error() const = 0;
    // How many looks in a row must see a screen before it counts as settled
    // (it must also have stood for an emulated millisecond): more where the
    // emulated clock is the host's, which goes on while the host starves
    // the emulator, so that a half-drawn screen is not taken for one.
    virtual unsigned looks_to_settle() const { return 2; }
    // Whether the machine runs on its own between pause() and resume()
    // (QEMU), so that the driver lets wall time pass between looks, or only
    // for a slice inside pause() (Bochs, stepped), so that it need not.
    virtual bool runs_between_looks() const { return true; }
    // Asks the machine to stop also at each call of the BIOS's video
    // service from now on; false when it cannot.
    virtual bool watch_video_calls() { return false; }
    // Whether the machine stopped, this time, where a video mode is about
    // to be set (int 10h with AH = 00h), before the mode set clears the
    // screen.
    virtual bool stopped_at_mode_set() { return false; }
};

}  // namespace booted
