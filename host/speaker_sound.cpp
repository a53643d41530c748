#include "host/speaker_sound.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/speaker_wave.h"

namespace host {

namespace {

// Audio back ends (ALSA above all) write their complaints straight to
// stderr, which would land in the middle of the terminal picture. They are
// kept out while the device is opened; SDL's own error text says enough.
class QuietStderr {
  public:
    QuietStderr() {
        saved_ = dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

SDL_AudioDeviceID open_device() {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(SAMPLE_RATE);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    wanted.callback = nullptr;  // samples come through SDL_QueueAudio
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
}

}  // namespace

SpeakerSound::~SpeakerSound() {
    close();
}

bool SpeakerSound::open(std::string& problem) {
    QuietStderr quiet;
    // The Linux program handles Ctrl-C and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        initialised_ = true;
        device_ = open_device();
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }
    problem = std::string("no audio device (") + SDL_GetError() + ")";
    // The dummy driver takes the samples and plays them nowhere, so the run
    // goes on exactly as it would with sound.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        initialised_ = true;
        device_ = open_device();
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 0);
        }
    }
    return false;
}

void SpeakerSound::play(const std::vector<int16_t>& samples) {
    if (device_ != 0 && !samples.empty()) {
        SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * 2));
    }
}

std::size_t SpeakerSound::queued() const {
    return device_ != 0 ? SDL_GetQueuedAudioSize(device_) / 2 : 0;
}

void SpeakerSound::stop() {
    if (device_ != 0) {
        SDL_ClearQueuedAudio(device_);
    }
}

void SpeakerSound::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (initialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_Quit();
        initialised_ = false;
    }
}

}  // namespace host
