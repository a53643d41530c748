// What the Linux program takes from a run as it goes, so that nothing it
// keeps grows with the length of the run: the screens --screens prints
// (printed as they come, or kept for the end of a live run), the pictures of
// --screenshot-dir (written as they come), the WAV of --speaker-wav (written
// as it is played), the speaker for the live view, and the little the
// summary and the messages need of the screens seen (the coprocessor kind
// named last, where each wait began). A screen that comes back is named by
// the number it had when new, never printed or written again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/console_font.h"
#include "base/output_folders.h"
#include "host/outputs/distinct_screens.h"
#include "host/outputs/kept_screens.h"
#include "host/outputs/screenshot.h"
#include "host/terminal/speaker_wave.h"
#include "sim/machine.h"

namespace host {

class TerminalView;

// "--speaker-wav FILE: a WAV file's limit of 13 h 31 min of sound (tick
// 886...)", and the tick at which a run's sound reaches that limit.
std::string wav_limit_message(const std::string& path);
uint64_t wav_limit_tick();

class RunOutputs : public sim::RunListener {
  public:
    struct Settings {
        bool print_screens = false;  // print each distinct screen as it appears
        bool keep_screens = false;   // keep them for printing after the run
        const FontChain* font = nullptr;
        std::string screenshot_dir;  // write each new one as a PNG into it
        TerminalView* view = nullptr;
        CellWidth cell_width = CellWidth::Nine;
    };
    explicit RunOutputs(Settings settings);

    // Starts the WAV file; false with the reason.
    bool open_wav(const std::string& path, std::string& error);

    void screen_seen(const sim::SeenScreen& seen) override;
    void speaker_changed(const sim::SpeakerChange& change) override;

    // After the run: the rest of the sound up to `clock`, and every file put
    // in place; each output that failed adds its reason to `errors`.
    void finish(uint64_t clock, std::vector<std::string>& errors);
    // What finish found worth saying that is no failure (the WAV's limit).
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The screens kept for the end of the run, as --screens prints them.
    void print_kept_screens() const { kept_.print(); }
    const KeptScreens& kept_screens() const { return kept_; }
    // The coprocessor kind the newest screen that names one names.
    const std::optional<std::string>& kind() const { return kind_; }
    // The tick from which every screen up to the last one showed `text`, or
    // nothing when the last one does not (for the texts of the key waits).
    std::optional<uint64_t> showing_since(const std::string& text) const;
    // Texts showing_since follows.
    void follow_text(const std::string& text) { streaks_.push_back(Streak{text, std::nullopt}); }

  private:
    void render_wav_until(uint64_t clock);

    struct Analysis {
        sim::Screen screen;
        std::optional<std::string> kind;
        std::vector<bool> shows;  // one for each followed text
    };
    const Analysis& analyse(const sim::Screen& screen);

    struct Streak {
        std::string text;
        std::optional<uint64_t> since;
    };

    Settings settings_;
    DistinctScreens distinct_;
    KeptScreens kept_;
    std::optional<std::string> kind_;
    std::vector<Streak> streaks_;
    // A prompt that blinks shows the same two screens again and again: the
    // last few are looked at once only.
    std::vector<Analysis> recent_;
    std::size_t next_recent_ = 0;

    std::string error_;  // the first failure
    HeldFolder shots_;   // --screenshot-dir, once made

    std::vector<std::string> warnings_;

    std::string wav_path_;
    WavFile wav_;
    SpeakerWave wave_;
    std::vector<int16_t> samples_;
};

}  // namespace host
