// The time-keeping chips: the tick clock (channel 0 of the interval timer,
// raising the timer interrupt every 65536 input clocks), channel 2 of the
// interval timer, which drives the speaker, and the speaker gate at port 61h.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace sim {

enum class TimerPort : uint16_t {
    Channel0 = 0x40,
    Channel1 = 0x41,
    Channel2 = 0x42,
    Control = 0x43,
};
constexpr uint16_t SPEAKER_PORT = 0x61;

// Virtual time in timer input clocks, and the interrupt request line of the
// timer: a tick raised while it cannot be delivered stays requested (once,
// however many ticks pass) until the processor takes it.
class TickClock {
  public:
    uint64_t clocks() const { return clocks_; }
    uint64_t ticks() const { return clocks_ / CLOCKS_PER_TICK; }
    uint64_t next_boundary() const { return (ticks() + 1) * CLOCKS_PER_TICK; }
    // Moves on to `clock`, at most to the next tick boundary. True when it
    // reached the boundary, that is, a tick was raised.
    bool run_to(uint64_t clock);

    bool requested() const { return requested_; }
    void set_requested(bool requested) { requested_ = requested; }

  private:
    uint64_t clocks_ = 0;
    bool requested_ = false;
};

// Channels 0 to 2 of the 8253/8254 as far as the program can program and read
// them. Channel 0 keeps running at its tick rate whatever it is given: the
// tick clock is modelled apart.
class IntervalTimer {
  public:
    void write(TimerPort port, uint8_t value, uint64_t clock);
    uint8_t read(TimerPort port, uint64_t clock);

    // Channel 2 produces a square wave: mode 3 with its count loaded.
    bool channel2_square_wave() const;
    uint16_t channel2_divisor() const { return channels_[2].count; }  // 0 stands for 65536

  private:
    struct Channel {
        uint8_t mode = 0;
        uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
        bool loaded = false;
        bool low_written = false;  // a low byte came and the high byte is due
        uint16_t count = 0;
        uint16_t pending_low = 0;
        bool latched = false;
        uint16_t latch = 0;
        bool read_high_next = false;
        uint64_t load_clock = 0;
    };
    uint16_t current_count(unsigned channel, uint64_t clock) const;

    Channel channels_[3];
    uint64_t last_clock_ = 0;
};

class Speaker {
  public:
    uint8_t port() const { return port_; }
    void write_port(uint8_t value) { port_ = value; }
    // Looks at the gate and channel 2 after a change and records what the
    // speaker does now.
    void update(const IntervalTimer& timer, uint64_t clock);
    void set_keeping(bool keep) { keep_ = keep; }
    void set_listener(RunListener* listener) { listener_ = listener; }

    const std::vector<SpeakerChange>& changes() const { return changes_; }
    std::vector<Tone> tones(uint64_t now) const;

  private:
    uint8_t port_ = 0x30;  // gate and data off; parity and channel checks disabled
    bool sounding_ = false;
    uint16_t divisor_ = 0;
    std::vector<SpeakerChange> changes_;
    bool keep_ = true;
    RunListener* listener_ = nullptr;
};

}  // namespace sim
