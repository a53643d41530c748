/*
 * Turns speaker changes stamped with timer clocks into 16-bit samples, and stores samples as a WAV
 * file. Each sample's clock is worked out from its index, and the wave's level from the clocks
 * passed since the last change, so pieces rendered in separate calls join without a seam. A change
 * first renders everything before it with the old tone and only then takes effect. The WAV side
 * writes a header at open, appends samples, and on a seekable file rewrites the header at commit,
 * when the count is known.
 */
#include "host/terminal/speaker_wave.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

// Multiplying before dividing drops less than one clock per sample and never accumulates it: index
// 44100 lands exactly on PIT_INPUT_HZ.
uint64_t sample_clock(uint64_t index) {
    return index * sim::PIT_INPUT_HZ / SAMPLE_RATE;
}

void SpeakerWave::follow(const sim::SpeakerChange& change) {
    sounding_ = change.sounding;
    period_ = change.divisor == 0 ? 65536u : change.divisor;
    // The phase counts from here, so a change restarts the wave at its high half even when the
    // divisor stays the same.
    tone_start_ = change.clock;
}

void SpeakerWave::change(const sim::SpeakerChange& change, std::vector<int16_t>& out) {
    render_until(change.clock, out);
    follow(change);
}

void SpeakerWave::render_until(const std::vector<sim::SpeakerChange>& changes, uint64_t clock,
                               std::vector<int16_t>& out) {
    // A change exactly at `clock` waits for the next call; no sample at or after `clock` is
    // rendered now, so none gets the wrong tone.
    while (next_change_ < changes.size() && changes[next_change_].clock < clock) {
        change(changes[next_change_++], out);
    }
    render_until(clock, out);
}

void SpeakerWave::render_until(uint64_t clock, std::vector<int16_t>& out) {
    for (;;) {
        const uint64_t at = sample_clock(next_sample_);
        if (at >= clock) {
            return;
        }
        int16_t value = 0;
        if (sounding_ && period_ >= 2) {
            // The subtraction cannot wrap: a tone is followed only after the samples before its
            // start are rendered.
            const uint64_t phase = (at - tone_start_) % period_;
            // An odd period gives its spare clock to the high half: with 5, phases 0 to 2 are high
            // and 3 to 4 low.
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

std::string wav_header(uint64_t samples) {
    // The cap keeps 36 + data_bytes within 32 bits. Three samples give 6 data bytes and a RIFF
    // length of 42.
    const uint32_t data_bytes =
        static_cast<uint32_t>(std::min<uint64_t>(samples * 2, MAX_WAV_DATA));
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
    return header;
}

bool WavFile::open(const std::string& path, std::string& error) {
    samples_ = 0;
    full_ = false;
    if (!file_.open(path, error)) {
        return false;
    }
    // A pipe or a device cannot have its lengths filled in at the end: its
    // header gives the most a RIFF file can hold, as streamed WAVs do.
    return file_.write(wav_header(file_.seekable() ? 0 : MAX_WAV_SAMPLES));
}

void WavFile::add(const int16_t* samples, std::size_t count) {
    // A RIFF file counts its length in 32 bits: a run longer than about
    // 13.5 hours keeps its first 13.5 hours of sound.
    const uint64_t room = MAX_WAV_SAMPLES - std::min<uint64_t>(samples_, MAX_WAV_SAMPLES);
    // What does not fit is cut off, and full_ then stays set until the next open.
    if (count > room) {
        full_ = true;
        count = static_cast<std::size_t>(room);
    }
    buffer_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        put_u16(buffer_, static_cast<uint16_t>(samples[i]));
    }
    file_.write(buffer_);
    samples_ += count;
}

// The header is 44 bytes whatever the count, so rewriting it at offset 0 leaves the samples behind
// it untouched.
bool WavFile::commit(std::string& error) {
    if (file_.seekable()) {
        const std::string header = wav_header(samples_);
        file_.write_at(0, header.data(), header.size());
    }
    return file_.commit(error);
}

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    WavFile wav;
    if (!wav.open(path, error)) {
        return false;
    }
    wav.add(samples.data(), samples.size());
    return wav.commit(error);
}

}  // namespace host
