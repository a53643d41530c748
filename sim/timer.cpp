#include "sim/timer.h"

namespace sim {

namespace {
constexpr uint8_t SPEAKER_GATE_AND_DATA = 0x03;
constexpr uint8_t SQUARE_WAVE_MODE = 3;
}  // namespace

bool TickClock::run_to(uint64_t clock) {
    const uint64_t boundary = next_boundary();
    if (clock >= boundary) {
        clocks_ = boundary;
        return true;
    }
    clocks_ = clock;
    return false;
}

void IntervalTimer::write(TimerPort port, uint8_t value, uint64_t clock) {
    last_clock_ = clock;
    if (port == TimerPort::Control) {
        const unsigned select = value >> 6;
        if (select == 3) {
            return;  // read-back command of the 8254: nothing here needs it
        }
        Channel& channel = channels_[select];
        const uint8_t access = static_cast<uint8_t>((value >> 4) & 3);
        if (access == 0) {
            channel.latched = true;
            channel.latch = current_count(select, last_clock_);
            channel.read_high_next = false;
            return;
        }
        uint8_t mode = static_cast<uint8_t>((value >> 1) & 7);
        if (mode >= 6) {
            mode = static_cast<uint8_t>(mode - 4);  // 6 and 7 are modes 2 and 3
        }
        channel.mode = mode;
        channel.access = access;
        // A control word stops the channel until its new count is written.
        channel.loaded = false;
        channel.low_written = false;
        channel.read_high_next = false;
        return;
    }
    Channel& channel = channels_[static_cast<unsigned>(port) - 0x40];
    switch (channel.access) {
        case 1:
            channel.count = value;
            channel.loaded = true;
            break;
        case 2:
            channel.count = static_cast<uint16_t>(value << 8);
            channel.loaded = true;
            break;
        default:
            if (!channel.low_written) {
                channel.pending_low = value;
                channel.low_written = true;
            } else {
                channel.count = static_cast<uint16_t>(channel.pending_low | (value << 8));
                channel.low_written = false;
                channel.loaded = true;
            }
            break;
    }
    channel.load_clock = last_clock_;
}

uint16_t IntervalTimer::current_count(unsigned channel, uint64_t clock) const {
    if (channel == 0) {
        return static_cast<uint16_t>(-(clock % CLOCKS_PER_TICK));
    }
    const Channel& c = channels_[channel];
    if (!c.loaded) {
        return c.count;
    }
    const uint64_t period = c.count == 0 ? 0x10000 : c.count;
    return static_cast<uint16_t>(period - (clock - c.load_clock) % period);
}

uint8_t IntervalTimer::read(TimerPort port, uint64_t clock) {
    last_clock_ = clock;
    if (port == TimerPort::Control) {
        return 0xFF;  // the control register cannot be read
    }
    const unsigned index = static_cast<unsigned>(port) - 0x40;
    Channel& channel = channels_[index];
    const uint16_t value = channel.latched ? channel.latch : current_count(index, clock);
    uint8_t byte = 0;
    switch (channel.access) {
        case 1:
            byte = static_cast<uint8_t>(value);
            channel.latched = false;
            break;
        case 2:
            byte = static_cast<uint8_t>(value >> 8);
            channel.latched = false;
            break;
        default:
            byte = channel.read_high_next ? static_cast<uint8_t>(value >> 8)
                                          : static_cast<uint8_t>(value);
            if (channel.read_high_next) {
                channel.latched = false;
            }
            channel.read_high_next = !channel.read_high_next;
            break;
    }
    return byte;
}

bool IntervalTimer::channel2_square_wave() const {
    return channels_[2].mode == SQUARE_WAVE_MODE && channels_[2].loaded;
}

void Speaker::update(const IntervalTimer& timer, uint64_t clock) {
    const bool sounding =
        (port_ & SPEAKER_GATE_AND_DATA) == SPEAKER_GATE_AND_DATA && timer.channel2_square_wave();
    const uint16_t divisor = sounding ? timer.channel2_divisor() : uint16_t{0};
    if (sounding == sounding_ && divisor == divisor_) {
        return;
    }
    sounding_ = sounding;
    divisor_ = divisor;
    const SpeakerChange change{clock, sounding, divisor};
    if (listener_ != nullptr) {
        listener_->speaker_changed(change);
    }
    if (keep_) {
        changes_.push_back(change);
    }
}

std::vector<Tone> Speaker::tones(uint64_t now) const {
    std::vector<Tone> tones;
    for (size_t i = 0; i < changes_.size(); ++i) {
        const SpeakerChange& change = changes_[i];
        if (!change.sounding) {
            continue;
        }
        const uint64_t end = i + 1 < changes_.size() ? changes_[i + 1].clock : now;
        if (end == change.clock) {
            continue;  // switched over at once: nothing was heard
        }
        Tone tone;
        tone.divisor = change.divisor;
        tone.frequency = double(PIT_INPUT_HZ) / (change.divisor == 0 ? 65536.0 : change.divisor);
        tone.start_clock = change.clock;
        tone.end_clock = end;
        tones.push_back(tone);
    }
    return tones;
}

}  // namespace sim
