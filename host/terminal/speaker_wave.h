// The PC speaker as sound: a square wave at the programmed frequency while
// the speaker sounds, silence otherwise, as 16-bit mono samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "sim/machine.h"

namespace host {

constexpr unsigned SAMPLE_RATE = 44100;
constexpr int16_t SPEAKER_AMPLITUDE = 6000;

// Turns the speaker changes of a run into samples, a piece at a time: the
// terminal view feeds the audio device as virtual time goes on, the WAV
// writer takes the whole run at once. The wave follows timer channel 2 in
// mode 3: its output is high for the first half of each count and low for the
// second, starting with the count.
class SpeakerWave {
  public:
    // Appends the samples from where the last call stopped up to `clock`
    // (exclusive), following `changes`, which only ever grow at their end.
    void render_until(const std::vector<sim::SpeakerChange>& changes, uint64_t clock,
                      std::vector<int16_t>& out);
    // The same as the changes come, for a machine that does not keep them:
    // renders up to the change, then follows it.
    void change(const sim::SpeakerChange& change, std::vector<int16_t>& out);
    void render_until(uint64_t clock, std::vector<int16_t>& out);

    uint64_t samples_rendered() const { return next_sample_; }

  private:
    void follow(const sim::SpeakerChange& change);

    std::size_t next_change_ = 0;
    bool sounding_ = false;
    uint32_t period_ = 0;  // clocks; a divisor of 0 counts 65536
    uint64_t tone_start_ = 0;
    uint64_t next_sample_ = 0;
};

// The clock at which sample `index` is taken.
uint64_t sample_clock(uint64_t index);

// The most sample bytes a RIFF file can count, and the samples they hold
// (about 13 h 31 min of sound).
constexpr uint64_t MAX_WAV_DATA = 0xFFFFFFFFu - 36 - 1;
constexpr uint64_t MAX_WAV_SAMPLES = MAX_WAV_DATA / 2;

// A RIFF WAVE file of 16-bit mono PCM at SAMPLE_RATE, written as the samples
// come and put in place, with its lengths, by commit.
class WavFile {
  public:
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_.is_open(); }
    void add(const int16_t* samples, std::size_t count);
    void add(const std::vector<int16_t>& samples) { add(samples.data(), samples.size()); }
    uint64_t samples() const { return samples_; }
    // Whether sound was left out because the file had reached its limit.
    bool full() const { return full_; }
    bool commit(std::string& error);

  private:
    OutputFile file_;
    uint64_t samples_ = 0;
    bool full_ = false;
    std::string buffer_;
};

// A RIFF WAVE file of 16-bit mono PCM at SAMPLE_RATE.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

}  // namespace host
