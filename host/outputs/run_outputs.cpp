#include "host/outputs/run_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/file_identity.h"
#include "base/standard_output.h"
#include "host/terminal/terminal_view.h"
#include "record/run_record.h"

namespace host {

namespace {

constexpr std::size_t RECENT_SCREENS = 4;
// Samples are written to the WAV in pieces of about a second.
constexpr std::size_t WAV_PIECE = SAMPLE_RATE;

bool screen_shows(const sim::Screen& screen, const std::string& text) {
    if (text.empty() || text.size() > screen.columns) {
        return false;
    }
    for (unsigned row = 0; row < screen.rows; ++row) {
        for (unsigned column = 0; column + text.size() <= screen.columns; ++column) {
            std::size_t i = 0;
            while (i < text.size() &&
                   screen.at(column + unsigned(i), row).character == uint8_t(text[i])) {
                ++i;
            }
            if (i == text.size()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

RunOutputs::RunOutputs(Settings settings) : settings_(std::move(settings)) {}

bool RunOutputs::open_wav(const std::string& path, std::string& error) {
    wav_path_ = path;
    return wav_.open(path, error);
}

const RunOutputs::Analysis& RunOutputs::analyse(const sim::Screen& screen) {
    for (const Analysis& known : recent_) {
        if (known.screen.cells == screen.cells) {
            return known;
        }
    }
    Analysis analysis;
    analysis.screen = screen;
    analysis.kind = kind_on_screen(screen);
    for (const Streak& streak : streaks_) {
        analysis.shows.push_back(screen_shows(screen, streak.text));
    }
    if (recent_.size() < RECENT_SCREENS) {
        recent_.push_back(std::move(analysis));
        return recent_.back();
    }
    Analysis& slot = recent_[next_recent_];
    next_recent_ = (next_recent_ + 1) % RECENT_SCREENS;
    slot = std::move(analysis);
    return slot;
}

void RunOutputs::screen_seen(const sim::SeenScreen& seen) {
    const Analysis& analysis = analyse(seen.screen);
    if (analysis.kind) {
        kind_ = analysis.kind;
    }
    for (std::size_t i = 0; i < streaks_.size(); ++i) {
        if (!analysis.shows[i]) {
            streaks_[i].since.reset();
        } else if (!streaks_[i].since) {
            streaks_[i].since = seen.tick;
        }
    }

    const DistinctScreens::Seen distinct = distinct_.see(seen.screen);
    if (settings_.print_screens) {
        print_out(screen_header(distinct, seen.tick) + (distinct.again ? "" : seen.screen.text()));
    }
    if (settings_.keep_screens) {
        kept_.add(distinct, seen);
    }
    if (distinct.again || settings_.screenshot_dir.empty() || settings_.font == nullptr ||
        !error_.empty()) {
        return;
    }
    // Made with the first picture, in the folder the lock holds, then held:
    // the pictures go into it even if it is moved during the run.
    if (shots_.descriptor() < 0 && !shots_.make_and_hold(normal_name(settings_.screenshot_dir))) {
        error_ = settings_.screenshot_dir + ": " + std::strerror(errno);
        return;
    }
    const std::string path = (std::filesystem::path(settings_.screenshot_dir) /
                              screenshot_file_name(distinct.number, seen.tick))
                                 .string();
    write_png(path, render_screen(seen.screen, *settings_.font, settings_.cell_width), error_);
}

void RunOutputs::speaker_changed(const sim::SpeakerChange& change) {
    if (settings_.view != nullptr) {
        settings_.view->speaker_changed(change);
    }
    if (!wav_.is_open() || wav_.full()) {
        return;
    }
    render_wav_until(change.clock);
    wave_.change(change, samples_);
}

void RunOutputs::render_wav_until(uint64_t clock) {
    // A piece at a time: a long silence must not become one long vector.
    while (!wav_.full()) {
        const uint64_t piece_end =
            std::min(clock, sample_clock(wave_.samples_rendered() + WAV_PIECE - samples_.size()));
        wave_.render_until(piece_end, samples_);
        if (samples_.size() >= WAV_PIECE) {
            wav_.add(samples_);
            samples_.clear();
        }
        if (piece_end >= clock) {
            return;
        }
    }
}

void RunOutputs::finish(uint64_t clock, std::vector<std::string>& errors) {
    if (wav_.is_open()) {
        render_wav_until(clock);
        wav_.add(samples_);
        samples_.clear();
        std::string why;
        if (!wav_.commit(why)) {
            errors.push_back("--speaker-wav " + why);
        } else if (wav_.full()) {
            warnings_.push_back(wav_limit_message(wav_path_) + " was reached; the sound after it " +
                                "was left out");
        }
    }
    if (!error_.empty()) {
        errors.push_back("--screenshot-dir " + error_);
    }
}

std::string wav_limit_message(const std::string& path) {
    return "--speaker-wav " + path + ": a WAV file's limit of " +
           std::to_string(MAX_WAV_SAMPLES / SAMPLE_RATE / 3600) + " h " +
           std::to_string(MAX_WAV_SAMPLES / SAMPLE_RATE / 60 % 60) + " min of sound (tick " +
           std::to_string(wav_limit_tick()) + ")";
}

uint64_t wav_limit_tick() {
    return sample_clock(MAX_WAV_SAMPLES) / sim::CLOCKS_PER_TICK;
}

std::optional<uint64_t> RunOutputs::showing_since(const std::string& text) const {
    for (const Streak& streak : streaks_) {
        if (streak.text == text) {
            return streak.since;
        }
    }
    return std::nullopt;
}

}  // namespace host
