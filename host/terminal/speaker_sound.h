// The speaker on the computer's audio device, through SDL2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A queue of samples that the audio device plays as they come. Opening never
// fails a run: without a usable device the sound goes to SDL's dummy driver
// and `problem` says why.
class SpeakerSound {
  public:
    SpeakerSound() = default;
    ~SpeakerSound();
    SpeakerSound(const SpeakerSound&) = delete;
    SpeakerSound& operator=(const SpeakerSound&) = delete;

    // True when a real device plays; false when the dummy one took over
    // (or nothing opened), with the reason in `problem`.
    bool open(std::string& problem);
    void play(const std::vector<int16_t>& samples);
    // Samples queued and not yet played.
    std::size_t queued() const;
    // Drops what is queued and not yet played.
    void stop();
    void close();

  private:
    uint32_t device_ = 0;
    bool initialised_ = false;
};

}  // namespace host
