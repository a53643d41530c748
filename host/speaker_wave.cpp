#include "host/speaker_wave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

uint64_t sample_clock(uint64_t index) {
    return index * sim::PIT_INPUT_HZ / SAMPLE_RATE;
}

void SpeakerWave::render_until(const std::vector<sim::SpeakerChange>& changes, uint64_t clock,
                               std::vector<int16_t>& out) {
    for (;;) {
        const uint64_t at = sample_clock(next_sample_);
        if (at >= clock) {
            return;
        }
        while (next_change_ < changes.size() && changes[next_change_].clock <= at) {
            const sim::SpeakerChange& change = changes[next_change_++];
            sounding_ = change.sounding;
            period_ = change.divisor == 0 ? 65536u : change.divisor;
            tone_start_ = change.clock;
        }
        int16_t value = 0;
        if (sounding_ && period_ >= 2) {
            const uint64_t phase = (at - tone_start_) % period_;
            value = phase < (period_ + 1) / 2 ? SPEAKER_AMPLITUDE : -SPEAKER_AMPLITUDE;
        }
        out.push_back(value);
        ++next_sample_;
    }
}

namespace {

void put_u16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

void put_u32(std::string& s, uint32_t v) {
    put_u16(s, static_cast<uint16_t>(v & 0xFFFF));
    put_u16(s, static_cast<uint16_t>(v >> 16));
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::string header;
    header += "RIFF";
    put_u32(header, 36 + data_bytes);
    header += "WAVEfmt ";
    put_u32(header, 16);
    put_u16(header, 1);  // PCM
    put_u16(header, 1);  // mono
    put_u32(header, SAMPLE_RATE);
    put_u32(header, SAMPLE_RATE * 2);
    put_u16(header, 2);   // bytes per frame
    put_u16(header, 16);  // bits per sample
    header += "data";
    put_u32(header, data_bytes);

    std::string data;
    data.reserve(data_bytes);
    for (int16_t sample : samples) {
        put_u16(data, static_cast<uint16_t>(sample));
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    ok = ok && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        error = path + ": could not be written";
    }
    return ok;
}

}  // namespace host
