// The time an operator waits on a 4.77 MHz 8088 with its 8087 (MAME's epc):
// emulated seconds from COPTEST.EXE's first instruction to the complete pass
// screen, to the halt prompt, and to the exit of an SA run, and where the SA
// run's time goes: inside the BIOS's video service by function, inside the
// keyboard, DOS and timer services, and the rest (the program's own code, the
// 8087's work and the loader's hooks), over the whole run and over its
// stretches between the present text and the result rows; and the SA run's
// every instruction from entry to exit by function of the link map (MAME's
// debugger traces it). Emulated time, not wall time: the numbers are the
// machine's, however fast MAME runs here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulators/mame/instruction_profile.h"
#include "emulators/mame/mame_runner.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/expected_screens.h"

namespace {

double ms(double seconds) {
    return seconds * 1000.0;
}

// The video functions by AH, for the table.
struct Named {
    uint8_t function;
    const char* name;
};
constexpr Named VIDEO_FUNCTIONS[] = {
    {0x00, "set mode"},    {0x01, "cursor shape"}, {0x02, "set cursor"},  {0x03, "read cursor"},
    {0x05, "select page"}, {0x06, "scroll up"},    {0x07, "scroll down"}, {0x08, "read cell"},
    {0x09, "write cell"},  {0x0A, "write char"},   {0x0E, "teletype"},    {0x0F, "video state"},
};

const char* video_function_name(uint8_t function) {
    for (const Named& named : VIDEO_FUNCTIONS) {
        if (named.function == function) {
            return named.name;
        }
    }
    return "";
}

const char* service_name(mame::Service service) {
    switch (service) {
        case mame::Service::Video:
            return "BIOS video";
        case mame::Service::Keyboard:
            return "BIOS keyboard";
        case mame::Service::Dos:
            return "DOS (loader)";
        case mame::Service::Timer:
            return "timer tick";
    }
    return "";
}

double total_inside(const mame::Inside& inside) {
    return inside.video + inside.keyboard + inside.dos + inside.timer + inside.hooks;
}

mame::Inside minus(const mame::Inside& a, const mame::Inside& b) {
    return {a.video - b.video, a.keyboard - b.keyboard, a.dos - b.dos, a.timer - b.timer,
            a.hooks - b.hooks};
}

// One stretch of the run: its length, the video calls in it and their time,
// the hooks' share of the calls, the other services' time, and the rest with
// its share a video call.
void print_stretch(const std::string& name, double seconds, unsigned calls,
                   const mame::Inside& inside) {
    const double rest = seconds - total_inside(inside);
    std::printf("  %-28s %7.1f %6u %7.1f %7.1f %7.1f %7.1f %8.3f\n", name.c_str(), ms(seconds),
                calls, ms(inside.video), ms(inside.hooks),
                ms(inside.keyboard + inside.dos + inside.timer), ms(rest),
                calls ? ms(rest) / calls : 0.0);
}

void print_breakdown(const mame::Child& pass, double hook_window,
                     const std::vector<std::string>& mark_names) {
    const mame::Times& t = pass.times;
    const double total = t.end - t.entry;
    std::printf(
        "\nWhere the SA run's %.1f ms go (emulated ms; a call's time excludes the services\n"
        "called or interrupting inside it):\n",
        ms(total));
    std::printf("  %-14s %-4s %-16s %6s %9s %10s\n", "service", "fn", "", "calls", "ms",
                "ms a call");
    for (const mame::ServiceTime& s : t.services) {
        const char* name = s.service == mame::Service::Video ? video_function_name(s.function) : "";
        char function[8];
        if (s.service == mame::Service::Dos && s.interrupt != 0x21) {
            std::snprintf(function, sizeof function, "%02Xh", s.interrupt);
        } else if (s.service == mame::Service::Timer) {
            std::snprintf(function, sizeof function, "-");
        } else {
            std::snprintf(function, sizeof function, "%02Xh", s.function);
        }
        std::printf("  %-14s %-4s %-16s %6u %9.2f %10.4f", service_name(s.service), function, name,
                    s.calls, ms(s.seconds), s.calls ? ms(s.seconds) / s.calls : 0.0);
        if (s.nested) {
            std::printf("  (%u nested calls inside)", s.nested);
        }
        std::printf("\n");
    }
    const mame::Inside& in = t.inside;
    unsigned video_calls = 0;
    for (const mame::ServiceTime& s : t.services) {
        if (s.service == mame::Service::Video) {
            video_calls += s.calls;
        }
    }
    std::printf(
        "  inside the BIOS's video service     %8.1f ms  %5.1f %%  (%u calls, %.4f ms a "
        "call)\n",
        ms(in.video), 100 * in.video / total, video_calls,
        video_calls ? ms(in.video) / video_calls : 0.0);
    std::printf("  inside the keyboard and DOS calls   %8.1f ms  %5.1f %%\n",
                ms(in.keyboard + in.dos), 100 * (in.keyboard + in.dos) / total);
    std::printf("  timer ticks (BIOS int 08h, int 1Ch) %8.1f ms  %5.1f %%\n", ms(in.timer),
                100 * in.timer / total);
    std::printf(
        "  the hooks inside the calls          %8.1f ms  %5.1f %%  (%.1f us a call, "
        "measured)\n",
        ms(in.hooks), 100 * in.hooks / total, hook_window * 1e6);
    const double rest = total - total_inside(in);
    std::printf(
        "  the rest: the program's own code,   %8.1f ms  %5.1f %%\n"
        "    the 8087's work, the hooks' entry and exit\n",
        ms(rest), 100 * rest / total);

    // The stretches between the marks: the calculation test's computing on
    // the 8087 lies in the rest of the stretches after the present text.
    std::printf("\nThe SA run in stretches (emulated ms):\n");
    std::printf("  %-28s %7s %6s %7s %7s %7s %7s %8s\n", "stretch", "length", "calls", "video",
                "hooks", "others", "rest", "rest/call");
    double from_time = t.entry;
    unsigned from_calls = 0;
    mame::Inside from_inside;
    std::string from_name = "entry";
    for (size_t i = 0; i < t.marks.size(); ++i) {
        const mame::Mark& mark = *t.marks[i];
        print_stretch(from_name + " to " + mark_names[i], mark.time - from_time,
                      mark.video_calls - from_calls, minus(mark.inside, from_inside));
        from_time = mark.time;
        from_calls = mark.video_calls;
        from_inside = mark.inside;
        from_name = mark_names[i];
    }
    print_stretch(from_name + " to exit", t.end - from_time, video_calls - from_calls,
                  minus(in, from_inside));

    // The 8087's part: from the present text to the last row the rest holds
    // the program's own code and the 8087's work, and is their bound; the
    // title frame's stretch before it has no 8087 work beyond the probe, so
    // its rest a call tells what the program's code alone costs a call.
    const mame::Mark& frame = *t.marks[0];
    const mame::Mark& present = *t.marks[1];
    const mame::Mark& last_row = *t.marks.back();
    const double frame_rest =
        present.time - frame.time - total_inside(minus(present.inside, frame.inside));
    const double frame_per_call = frame_rest / (present.video_calls - frame.video_calls);
    const unsigned rows_calls = last_row.video_calls - present.video_calls;
    const double rows_rest =
        last_row.time - present.time - total_inside(minus(last_row.inside, present.inside));
    std::printf(
        "\nThe 8087's work from the present text to the last row: at most that stretch's\n"
        "rest, %.1f ms; beyond the program's own %.3f ms a call of the frame's stretch,\n"
        "%.1f ms (%u calls).\n",
        ms(rows_rest), ms(frame_per_call), ms(rows_rest - rows_calls * frame_per_call), rows_calls);
}

// The SA run's instructions by function, the ROM BIOS as one line; the
// functions below a tenth of a percent are summed in one line.
bool print_profile(const mame::Times& t, const char* map_path) {
    std::ifstream map_file(map_path);
    const std::string map_text{std::istreambuf_iterator<char>(map_file),
                               std::istreambuf_iterator<char>()};
    const std::vector<mame::CodeFunction> functions = mame::code_functions(map_text);
    std::ifstream trace(t.trace);
    if (functions.empty() || !trace) {
        std::fprintf(stderr, "mame_wait_benchmark: no link map (%s) or no trace (%s)\n", map_path,
                     t.trace.c_str());
        return false;
    }
    const mame::Profile p =
        mame::instruction_profile(trace, functions, t.code_base, t.loader_base, t.loader_end);
    if (p.unreadable != 0 || p.program == 0 || p.bios == 0) {
        std::fprintf(stderr,
                     "mame_wait_benchmark: the trace has %llu unreadable lines, %llu "
                     "instructions of the program, %llu of the BIOS\n",
                     static_cast<unsigned long long>(p.unreadable),
                     static_cast<unsigned long long>(p.program),
                     static_cast<unsigned long long>(p.bios));
        return false;
    }
    const auto share = [&](uint64_t n) { return 100.0 * static_cast<double>(n) / p.total; };
    std::printf(
        "\nThe SA run's instructions from entry to exit (MAME's trace, by the link map):\n"
        "  %-32s %12s %7s\n",
        "where", "instructions", "share");
    uint64_t small = 0;
    unsigned small_functions = 0;
    for (const mame::ProfileRow& row : p.rows) {
        if (share(row.instructions) < 0.1) {
            small += row.instructions;
            ++small_functions;
            continue;
        }
        std::printf("  %-32s %12llu %6.1f %%\n", row.where.c_str(),
                    static_cast<unsigned long long>(row.instructions), share(row.instructions));
    }
    if (small_functions != 0) {
        char name[40];
        std::snprintf(name, sizeof name, "%u functions below 0.1 %%", small_functions);
        std::printf("  %-32s %12llu %6.1f %%\n", name, static_cast<unsigned long long>(small),
                    share(small));
    }
    std::printf("  %-32s %12llu %6.1f %%\n", "the loader (the rig's DOS, hooks)",
                static_cast<unsigned long long>(p.loader), share(p.loader));
    if (p.other != 0) {
        std::printf("  %-32s %12llu %6.1f %%\n", "elsewhere in memory",
                    static_cast<unsigned long long>(p.other), share(p.other));
    }
    std::printf("  %-32s %12llu\n", "all", static_cast<unsigned long long>(p.total));
    std::printf(
        "  the program's own: %llu, the ROM BIOS's: %llu (%.2f of the program's a BIOS "
        "instruction)\n",
        static_cast<unsigned long long>(p.program), static_cast<unsigned long long>(p.bios),
        static_cast<double>(p.program) / p.bios);
    return true;
}

}  // namespace

// mame_wait_benchmark [EXE MAP]: the build's COPTEST.EXE and its link map, or
// another build of it (tests/benchmarks/translator_steps.cmake), run in a
// folder named for the EXE's own folder.
int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: mame_wait_benchmark [COPTEST.EXE its.map]\n");
        return 2;
    }
    const char* exe = argc == 3 ? argv[1] : COPTEST_EXE_PATH;
    const char* map = argc == 3 ? argv[2] : COPTEST_EXE_MAP;
    mame::Bench bench;
    bench.files = {MAME_PROGRAM, exe, MAME_RIG};
    bench.machine = mame::Machine::WithCoprocessor;
    bench.folder =
        std::filesystem::path(MAME_RUNS) /
        (argc == 3 ? "benchmark-" + std::filesystem::path(exe).parent_path().filename().string()
                   : std::string("benchmark"));
    const test_support::ClaimedFolder claimed(bench.folder);
    // The title frame's first cell (code page 437's top-left corner), the
    // present text, the end of the first result row and of the last: the
    // model's identification comes before the frame, the coprocessor's probe
    // before the present text, the 8087's calculations in the rows.
    const std::vector<expected::ResultRow> rows = expected::sound_rows();
    bench.marks = {"\xD5", expected::kind_name(expected::Kind::C8087) + " PRESENT",
                   expected::result_row_text(1, rows.front()),
                   expected::result_row_text(static_cast<unsigned>(rows.size()), rows.back())};
    const std::vector<std::string> mark_names = {"frame", "present text", "first row", "last row"};
    dosbox::Scenario sa;
    sa.command_tail = "SA";
    sa.start_video_mode = 7;
    dosbox::Scenario fail = sa;
    fail.command_tail = "FAKEFAIL";
    fail.tick_limit = 60;
    // The SA run is traced: MAME's debugger slows it on the host, never on
    // the emulated machine, so its times stay what they are untraced.
    bench.traced = {0};
    const mame::Launch launch = mame::run_scenarios(bench, {sa, fail});
    if (launch.children.size() != 2) {
        std::fprintf(stderr, "mame_wait_benchmark: %s\n", launch.error.c_str());
        return 1;
    }
    const mame::Child& pass = launch.children[0];
    const mame::Child& halt = launch.children[1];
    if (pass.times.snapshots.empty() || halt.times.snapshots.empty()) {
        std::fprintf(stderr, "mame_wait_benchmark: no screens seen\n");
        return 1;
    }
    for (size_t i = 0; i < pass.times.marks.size(); ++i) {
        if (!pass.times.marks[i]) {
            std::fprintf(stderr, "mame_wait_benchmark: the SA run never wrote \"%s\"\n",
                         bench.marks[i].c_str());
            return 1;
        }
    }
    if (pass.times.unbalanced != 0) {
        std::fprintf(stderr, "mame_wait_benchmark: %u calls and returns of the SA run unmatched\n",
                     pass.times.unbalanced);
        return 1;
    }
    // SA's one snapshot is the complete pass screen, taken at shut-down's mode
    // set; FAKEFAIL's first is the failure screen with the prompt's first
    // message, taken at the prompt's first tick.
    std::printf("epc (8088 + 8087 at 4.77 MHz), emulated seconds from the program's entry:\n");
    std::printf("  complete pass screen (SA)  %.3f s\n",
                pass.times.snapshots.front() - pass.times.entry);
    std::printf("  exit of the SA run         %.3f s  (%u BIOS video calls)\n",
                pass.times.end - pass.times.entry, pass.times.video_calls);
    // The rig's hooks (the loader's int 10h, 16h and 08h rings) are not the
    // program's: on a PC without the rig the exit comes this much sooner.
    const mame::Inside& inside = pass.times.inside;
    std::printf("    without the rig's hooks  %.3f s  (their measured share inside the calls)\n",
                pass.times.end - pass.times.entry - inside.hooks);
    std::printf("    inside the services      %.3f s  (BIOS video, keyboard, DOS, timer ticks)\n",
                inside.video + inside.keyboard + inside.dos + inside.timer);
    std::printf("  halt prompt (FAKEFAIL)     %.3f s\n",
                halt.times.snapshots.front() - halt.times.entry);
    std::printf("  BIOS start to boot         %.3f s\n", launch.boot);
    print_breakdown(pass, launch.hook_window, mark_names);
    return print_profile(pass.times, map) ? 0 : 1;
}
