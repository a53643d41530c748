#include "host/terminal/speaker_sound.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <type_traits>

#include "host/terminal/speaker_wave.h"

namespace host {

namespace {

// SDL and the forty-odd libraries behind it are loaded only when a run plays
// sound, so that a headless run does not pay for them at start. SDL.h gives
// the types and the signatures; the functions come from the library.
struct SdlAudio {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
};

// The library once loaded, or nullptr (with the reason in `problem`).
const SdlAudio* sdl_audio(std::string& problem) {
    static SdlAudio sdl;
    static bool tried = false, loaded = false;
    static std::string failure;
    if (!tried) {
        tried = true;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            failure = std::string("SDL2 could not be loaded (") + dlerror() + ")";
        } else {
            bool all = true;
            auto take = [&](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(library, name));
                all = all && function != nullptr;
            };
            take(sdl.SetHint, "SDL_SetHint");
            take(sdl.InitSubSystem, "SDL_InitSubSystem");
            take(sdl.QuitSubSystem, "SDL_QuitSubSystem");
            take(sdl.Quit, "SDL_Quit");
            take(sdl.GetError, "SDL_GetError");
            take(sdl.OpenAudioDevice, "SDL_OpenAudioDevice");
            take(sdl.PauseAudioDevice, "SDL_PauseAudioDevice");
            take(sdl.QueueAudio, "SDL_QueueAudio");
            take(sdl.GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
            take(sdl.ClearQueuedAudio, "SDL_ClearQueuedAudio");
            take(sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
            loaded = all;
            if (!all) {
                failure = "SDL2 lacks the audio queue functions";
            }
        }
    }
    if (!loaded) {
        problem = failure;
        return nullptr;
    }
    return &sdl;
}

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

SDL_AudioDeviceID open_device(const SdlAudio& sdl) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(SAMPLE_RATE);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    wanted.callback = nullptr;  // samples come through SDL_QueueAudio
    return sdl.OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
}

// Only set once open() has loaded the library.
const SdlAudio& loaded_sdl() {
    std::string unused;
    return *sdl_audio(unused);
}

}  // namespace

SpeakerSound::~SpeakerSound() {
    close();
}

bool SpeakerSound::open(std::string& problem) {
    QuietStderr quiet;
    const SdlAudio* loaded = sdl_audio(problem);
    if (loaded == nullptr) {
        return false;  // silent: the run goes on without a device
    }
    const SdlAudio& sdl = *loaded;
    // The Linux program handles Ctrl-C and SIGTERM itself.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {
        initialised_ = true;
        device_ = open_device(sdl);
        if (device_ != 0) {
            sdl.PauseAudioDevice(device_, 0);
            return true;
        }
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }
    problem = std::string("no audio device (") + sdl.GetError() + ")";
    // The dummy driver takes the samples and plays them nowhere, so the run
    // goes on exactly as it would with sound.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {
        initialised_ = true;
        device_ = open_device(sdl);
        if (device_ != 0) {
            sdl.PauseAudioDevice(device_, 0);
        }
    }
    return false;
}

void SpeakerSound::play(const std::vector<int16_t>& samples) {
    if (device_ != 0 && !samples.empty()) {
        loaded_sdl().QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * 2));
    }
}

std::size_t SpeakerSound::queued() const {
    return device_ != 0 ? loaded_sdl().GetQueuedAudioSize(device_) / 2 : 0;
}

void SpeakerSound::stop() {
    if (device_ != 0) {
        loaded_sdl().ClearQueuedAudio(device_);
    }
}

void SpeakerSound::close() {
    if (device_ != 0) {
        loaded_sdl().CloseAudioDevice(device_);
        device_ = 0;
    }
    if (initialised_) {
        loaded_sdl().QuitSubSystem(SDL_INIT_AUDIO);
        loaded_sdl().Quit();
        initialised_ = false;
    }
}

}  // namespace host
