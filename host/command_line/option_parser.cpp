/*
 * Turns the command line of coptest into an Options value, or into an exit status when there is
 * nothing to run. The parser stores values directly in Options or, where they still need
 * conversion or a check, in GivenTexts. Two passes over the raw words come before the parser and
 * refuse what it would let through; after it, requests for information are answered, and a fixed
 * sequence of steps converts the texts and checks the options against each other. Each check
 * returns a complaint, empty when all is well, and the first complaint ends the work with status
 * 2. The DOS tail is handled last, so that a refused command line prints its complaint without
 * warnings about the tail.
 */
#include "host/command_line/option_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string_view>

#include "base/help_layout.h"
#include "base/message_text.h"
#include "host/command_line/command_line.h"
#include "host/command_line/tail_words.h"
#include "record/name_match.h"
#include "sim/video_bios.h"

namespace host {

namespace {

// COMMAND.COM passes at most 126 characters of a command tail.
constexpr std::size_t DOS_TAIL_LIMIT = 126;

// Takes one or two hex digits, with an h after them, a 0x before them, or both: "FE", "FEh" and
// "0xFE" all give 254. Returns nullopt for anything else, so a caller can tell a refused text from
// the valid byte 00.
std::optional<uint8_t> parse_hex_byte(const std::string& text) {
    std::string digits = text;
    // The size test leaves a lone "h" in place, to be refused below as a character that is not a
    // hex digit.
    if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
    }
    // Needs something after the prefix: a bare "0x" keeps its x and fails the digit test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    for (char c : digits) {
        // isxdigit is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the cast.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // stoul throws on text without digits, which the tests above have ruled out, and two hex
    // digits make at most 255, so the cast to a byte loses nothing.
    return static_cast<uint8_t>(std::stoul(digits, nullptr, 16));
}

// Decimal digits only, as a number that fits 64 bits.
std::optional<uint64_t> whole_number(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // The digit test refuses signs, spaces and an empty text before the conversion: "-1", "+5" and
    // "5 " all give nullopt, while "007" is taken as 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A row of digits can still be too large: 18446744073709551616, one more than 64 bits hold,
    // sets ec to out of range and is refused instead of wrapping to 0.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Each paragraph one line; --help wraps them.
constexpr const char* KEY_SCRIPT_HELP =
    "Key scripts (--keys): items separated by spaces: a printable character, F1..F12, "
    "ENTER, ESC, SPACE, 0xNN (character NN, scan code 0), and @N (the keys after it are "
    "pressed at tick N). Keys before any @ are typed ahead, before the program starts.\n"
    "With --dosbox and --mame a key after @N goes in at the keyboard request the program "
    "makes first after tick N on the simulated PC; they take at most 32 keys, as many as "
    "their DOS-side harness holds. There the halt prompt's exit sequence is the one built "
    "into COPTEST.EXE (cmake -DCOPTEST_EXIT_SEQUENCE=LETTERS, kept in the build's "
    "CMakeCache.txt) and never shown: type its five letters, e.g. --keys '@20 V W X Y Z'.\n"
    "In a terminal the keyboard works as well: letters, digits, Enter, Escape, F1..F12; "
    "Ctrl-C ends the program.\n";

// Each example with what it does and the exit status it ends with when run
// without a terminal (the README's examples test runs every one).
constexpr const char* EXAMPLES =
    "Examples (each with its exit status when run without a terminal):\n"
    "  coptest\n"
    "      the default machine, live in a terminal; without one it stops at the\n"
    "      final key wait with the verdict on stderr: status 4\n"
    "  coptest -- SA\n"
    "      the pass screen, no final key wait: status 0\n"
    "  coptest --machine zefran-286 --fpu absent -- SA\n"
    "      no coprocessor: the absent text, then the end: status 0\n"
    "  coptest --fpu div-ulp --verdict-exit-status\n"
    "      a failure, stopped at the halt prompt: status 1\n"
    "  coptest --keys '@5 ENTER' --report run.json --screenshot pass.png\n"
    "      a pass ended by a key, with its record and a picture: status 0\n"
    "  coptest --keys '@60 F10 @100 F1' --screens -- FAKEFAIL\n"
    "      every screen: the prompt again at tick 60, a restart at 100: status 4\n"
    "  coptest --speaker-wav prompt.wav --keys '@100 x' --max-ticks 200 -- FAKEFAIL\n"
    "      the halt prompt's tones up to tick 200, silent after a key: status 4\n";

// What a script must write to pass `word` to the diagnostic.
std::string tail_form(const std::string& word) {
    return "coptest [options] -- " + shown(word);
}

// Every word before "--" must be an option or an option's value: a bare word
// there is refused rather than taken as the start of the DOS command tail,
// which would silently swallow every option after it. A misspelt option gets
// the names it most likely meant. Words after "--" that look like options are
// the tail's, with a warning, since they reach the diagnostic, not coptest.
std::string check_words(const CommandLine& app, int argc, char** argv,
                        std::vector<std::string>& warnings, std::vector<std::string>& option_like) {
    // Taken from the parser itself, --help's name included, so that an option newly declared is
    // known here without a second list to keep.
    const std::vector<std::string> names = app.long_names();
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            break;
        }
        // The one short option there is. It has to be let through before the test for a single
        // dash below, which refuses the others.
        if (arg == "-h") {
            continue;
        }
        if (arg.starts_with("--")) {
            // For --fpu=absent the = is at 5, so 5 - 2 = 3 characters are taken: fpu. Without an
            // =, find gives npos, and npos - 2 is still far longer than any argument, so substr
            // runs to the end.
            const std::string name = arg.substr(2, arg.find('=') - 2);
            // The match is exact and minds case: --FPU is unknown, although the names given as
            // values are taken in any case.
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                std::vector<std::string> dashed;
                for (const std::string& known : names) {
                    dashed.push_back("--" + known);
                }
                // Both sides are compared with their dashes on, so the suggestions come out as the
                // user would type them. The hint can be empty, and then the message ends after the
                // unknown name.
                const std::string hint = did_you_mean(likely_names("--" + name, dashed));
                return "unknown option --" + shown(name) + (hint.empty() ? "" : "; " + hint);
            }
            // Its value, whatever it looks like; but "--" ends the options, and
            // taking it for a value (a report named "--") is never meant.
            if (!app.is_flag(name) && arg.find('=') == std::string::npos) {
                if (i + 1 < argc && std::string_view(argv[i + 1]) == "--") {
                    return "--" + name + " needs a value before --";
                }
                // Steps over the value so that it is not judged as a word of its own: in "--report
                // - --mute" the "-" would otherwise be refused below. When the value is missing at
                // the end of the line, i passes argc, both loops end, and the complaint is left to
                // the parser.
                ++i;
            }
            continue;
        }
        // A single dash before a longer word, such as -mute, lands here. A lone "-" is one
        // character long and gets the message for bare words instead.
        if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + shown(arg) + "; the options are long ones, such as --fpu";
        }
        return "'" + shown(arg) + "' is not an option; the DOS command tail goes after --, as in " +
               tail_form(arg);
    }
    // The first loop stopped on "--", so ++i moves to the first word of the tail. Without a "--",
    // i is already argc or more and this loop does nothing.
    for (++i; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            // Kept beside the warning, as the bare word, so that take_tail can leave it out of its
            // own warning about ignored words. The warnings are collected and not printed here
            // because the command line may still be refused.
            option_like.push_back(arg);
            warnings.push_back("'" + shown(arg) +
                               "' after -- is a word of the DOS command tail, not an option "
                               "of coptest; options go before --");
        }
    }
    return "";
}

// What the options hold before they are checked: the texts that become
// Options' values once they are read, the lists' switches and the tail.
struct GivenTexts {
    // An empty text stands for an option that was not given, and the reading steps then leave the
    // value in Options alone. check_values_given relies on the option count to catch some options
    // that were given with an empty value.
    std::string model_byte, model_code, signature, pattern_memory, fpu;
    std::string start_video_mode, start_video_page;
    std::vector<std::string> tail_words;
    // Requests answered by answer_information before any run is prepared, which is why they are
    // kept out of Options.
    bool list_machines = false, list_fpus = false, json = false, version = false;
    // Copied to Options only when --max-ticks was given, so that a run can tell a limit the user
    // chose from the default.
    uint64_t max_ticks = DEFAULT_MAX_TICKS;
};

// What the checks after parsing look at: the parsed command line, its texts,
// the options being made, and the emulators it names.
struct Parsed {
    // References to locals of parse_options, so a Parsed must not outlive that call. A const
    // Parsed does not make given and o const: this is how the steps, which take it by const
    // reference, still write their results into Options.
    const CommandLine& app;
    GivenTexts& given;
    Options& o;
    const std::vector<std::string>& emulators;
};

// Line breaks stand only between paragraphs, since the parser wraps each line to the width of the
// help.
constexpr const char* DESCRIPTION =
    "coptest: the numeric-coprocessor diagnostic on a simulated PC.\n"
    "Words after -- are the DOS command tail (SA, FAKEFAIL); options go before it, and "
    "any other word before it is refused: write coptest --fpu absent -- SA, not coptest SA "
    "--fpu absent. Names (--machine, --fpu, ...) are taken in any case.\n"
    "In a terminal the PC's screen is shown live, in real time, with its speaker; "
    "otherwise the run takes virtual time, the screen as the operator last saw it is "
    "printed, and the verdict follows on stderr.";

// The key script text is wrapped here, while EXAMPLES goes in as typed, because its commands and
// their indented explanations depend on their own line breaks. The footer is built on each call of
// parse_options, whether or not help is asked for.
std::string help_footer() {
    return std::string("Machines (--list-machines says more):\n") + machine_names() +
           "\nCoprocessor models (--list-fpus says what each leads to):\n" + fpu_names() + "\n" +
           wrapped(KEY_SCRIPT_HELP, 0, 0) + "\n\n" + EXAMPLES;
}

// The options are declared in the order --help lists them within their groups
// and "did you mean" names them.
void declare_machine_options(CommandLine& app, Options& o, GivenTexts& given) {
    // A heading holds until the next call of group, so an option's place among these calls decides
    // where --help lists it.
    app.group("Machine");
    // Bound straight to o.machine, whose value at this moment is the default printed in the help.
    // The options must therefore be declared while o still holds its defaults.
    app.text("--machine", o.machine,
             "machine profile (default " + o.machine + ") (e.g. --machine zefran-286)", "NAME");
    // The values that need conversion are taken as text first, so that read_hex_values and
    // read_named_choices can refuse them with messages of their own.
    app.text("--model-byte", given.model_byte,
             "ROM model byte at F000:FFFE, hex (e.g. --model-byte FC)", "HEX");
    app.text("--model-code", given.model_code,
             "ROM model code at FDFF:000E, hex (e.g. --model-code 74)", "HEX");
    app.text("--signature", given.signature,
             "ROM part-number signature: match or differ (e.g. --signature differ)", "WHICH");
    app.text("--pattern-memory", given.pattern_memory,
             "pattern memory behind port 04C0h: yes or no (e.g. --pattern-memory yes)", "YESNO");
    // The value goes to given.fpu, which stays empty unless the option is used, while the default
    // shown in the help is read from o.fpu. check_goes_with needs this difference to see
    // --every-fpu and --fpu together.
    app.text("--fpu", given.fpu, "coprocessor model (e.g. --fpu absent)", "MODEL", {}, o.fpu);
    app.flag("--no-video-bios", o.no_video_bios,
             "a machine without a BIOS video service: console, window and keyboard "
             "through DOS, the window drawn with ANSI escape sequences (e.g. "
             "--no-video-bios)");
    app.text("--start-video-mode", given.start_video_mode,
             "the BIOS video mode the program finds, hex: 00 to 07, 40 or 48, bit 7 "
             "(80h) for a mode set that kept the screen; default 03 (e.g. "
             "--start-video-mode 07)",
             "HEX");
    app.text("--start-video-page", given.start_video_page,
             "the display page active when the program starts, 0 to 3; default 0 "
             "(e.g. --start-video-page 2)",
             "N");
    app.flag("--list-machines", given.list_machines,
             "describe every machine profile and exit (e.g. --list-machines)");
    app.flag("--list-fpus", given.list_fpus,
             "describe every coprocessor model and exit (e.g. --list-fpus)");
    app.flag("--json", given.json,
             "with --list-machines or --list-fpus, the list as JSON, the defaults marked "
             "(e.g. --list-machines --json)");
}

// The run's keys, length and sound; --screens, among them, is listed with
// the outputs.
void declare_running_options(CommandLine& app, Options& o, GivenTexts& given) {
    app.group("Running");
    app.text("--keys", o.keys, "keys pressed during the run (e.g. --keys '@5 ENTER')", "SCRIPT");
    // The limit stays a number throughout, so the check has to refuse bad text before it is
    // stored. "300" gives an empty string and passes; "0", "1.5" and anything above sim::MAX_TICK
    // give the complaint.
    app.number("--max-ticks", given.max_ticks,
               "end a run that is still going at this tick, about 18.2 a second; default "
               "4000 in virtual time, none in a terminal; a headless run given it goes on to "
               "that tick past a key wait no key will end (e.g. --max-ticks 300)",
               "N", [](const std::string& text) {
                   const std::optional<uint64_t> ticks = whole_number(text);
                   // ticks is tested first because whole_number gives nullopt for text that is not
                   // a number, and dereferencing that would be undefined.
                   return ticks && *ticks >= 1 && *ticks <= sim::MAX_TICK
                              ? std::string()
                              : "takes a whole number of ticks from 1 to " +
                                    std::to_string(sim::MAX_TICK);
               });
    // The lambda holds o by reference and runs during parse, so o has to be alive until then.
    // Assigning sets the optional even for an empty text, which read_exit_sequence then refuses
    // for its length.
    app.text_action(
        "--exit-sequence", [&o](const std::string& value) { o.exit_sequence = value; },
        "five letters that leave the failure prompt, for this run; the emulators use "
        "the one built into COPTEST.EXE (e.g. --exit-sequence QWERT)",
        "LETTERS");
    // The heading changes for --screens alone and is set back right after. Declaring the option
    // further down instead would change its place in the order that the suggestions use.
    app.group("Output");
    app.flag("--screens", o.screens,
             "print every screen the operator saw: a new one headed by its number and "
             "tick, one that comes back by \"--- screen N again, tick T ---\" alone "
             "(e.g. --screens)");
    app.group("Running");
    app.flag("--headless", o.headless,
             "virtual time and printed screens even on a terminal (e.g. --headless)");
    app.flag("--fast", o.fast,
             "in a terminal, virtual time as fast as it goes up to the verdict, then real time "
             "for the prompts that wait for a key; with --max-ticks, fast up to that tick "
             "(e.g. --fast)");
    app.flag("--quiet", o.quiet,
             "no verdict line on stderr at the end, and no note of where a run stopped "
             "after its verdict (e.g. --quiet)");
    app.flag("--mute", o.mute, "keep the speaker off the audio device (e.g. --mute)");
    app.flag("--sound", o.sound,
             "say so on stderr when no audio device can be opened (e.g. --sound)");
}

// The files a run leaves, and the matrix.
void declare_output_options(CommandLine& app, Options& o) {
    app.group("Output");
    app.text("--speaker-wav", o.speaker_wav,
             "write what the speaker played as a WAV file (e.g. --speaker-wav run.wav)", "FILE");
    app.text("--screenshot", o.screenshot,
             "write the last screen the operator saw as a PNG (e.g. --screenshot pass.png)",
             "FILE");
    app.text("--screenshot-dir", o.screenshot_dir,
             "write every new screen as a PNG into DIR (e.g. --screens "
             "--screenshot-dir shots)",
             "DIR");
    app.text("--font", o.font,
             "PSF console font for screenshots, asked before the VGA fonts of "
             "console-setup-linux (e.g. --font ./my-font.psf.gz)",
             "FILE");
    // The parser itself holds the value to the two choices. It stays text, and empty means not
    // given, which check_output_rules uses to tell whether the option stands without a screenshot.
    app.text("--screenshot-cell", o.screenshot_cell,
             "pixels a character cell of screenshots is wide: 9 as a VGA draws text "
             "(720x400), or 8 (640x400); default 9 (e.g. --screenshot-cell 8)",
             "PIXELS", {"8", "9"});
    app.text("--report", o.report,
             "write a JSON record of the run; - is standard output (e.g. --report run.json)",
             "FILE");
    app.flag("--matrix", o.matrix,
             "run headless on every machine profile (or the one --machine names) and print "
             "one table of what each showed (e.g. --matrix)");
    app.flag("--every-fpu", o.every_fpu,
             "with --matrix, every coprocessor model on each machine "
             "(e.g. --matrix --every-fpu --machine zefran-286)");
}

// The emulators that run COPTEST.EXE itself, listed with the outputs.
void declare_emulator_options(CommandLine& app, Options& o) {
    // The same heading as in declare_output_options, spelled the same, so that these options join
    // that group in the help.
    app.group("Output");
    // An emulator's flag is used in two ways: as a bool in Options and, through its count, in
    // emulators_named. A new emulator has to be added to the list there as well, or the rules for
    // emulators pass it by.
    app.flag("--dosbox", o.dosbox,
             "run COPTEST.EXE itself in DOSBox: in a window when the X display opens, else "
             "headless; --keys (at most 32 keys), --screens, --max-ticks (at most 65535) and "
             "the tail apply (e.g. --dosbox -- SA)");
    app.flag("--mame", o.mame,
             "run COPTEST.EXE itself headless on MAME's exact 8088 with its 8087, from a build "
             "tree; --keys (at most 32 keys), --screens, --max-ticks (at most 65535) and the "
             "tail apply (e.g. --mame -- SA)");
    app.flag("--qemu", o.qemu,
             "boot the floppy image coptest.img headless on QEMU's ISA PC with a 486; "
             "--keys, --screens, --max-ticks (at most 65535) and the tail (written to the "
             "copy's TAIL.TXT) apply (e.g. --qemu -- SA)");
    app.flag("--bochs", o.bochs,
             "boot the floppy image coptest.img headless on Bochs's Pentium, as --qemu "
             "does (e.g. --bochs -- SA)");
    app.flag("--no-8087", o.no_8087,
             "with --mame, the 8088 PC/XT without a coprocessor (e.g. --mame --no-8087 -- SA)");
    app.text("--coptest-exe", o.coptest_exe,
             "with --dosbox, --mame, --qemu or --bochs, the COPTEST.EXE to run (e.g. --coptest-exe "
             "build/COPTEST.EXE)",
             "FILE");
    app.text("--harness-exe", o.harness_exe,
             "with --dosbox, the DOS-side harness of headless runs "
             "(e.g. --harness-exe build/emulators/dosbox/HARNESS.EXE)",
             "FILE");
}

// The exit status, the version and the command tail.
void declare_closing_options(CommandLine& app, Options& o, GivenTexts& given) {
    app.group("Output");
    app.flag("--verdict-exit-status", o.verdict_exit_status,
             "exit 0 on a pass, 1 on a failure, 3 without a coprocessor, instead of the "
             "DOS return code; a headless run ends at the first key wait that its key "
             "script cannot end, --max-ticks or not (e.g. --verdict-exit-status)");
    app.group("Information");
    app.flag("--version", given.version, "print the version and exit (e.g. --version)");
    // Collects the words after the options; check_words has already made sure that bare words come
    // only after "--".
    app.tail(given.tail_words, "the DOS command tail (e.g. -- SA FAKEFAIL)");
}

// The one way out for a refused command line: the complaint goes to stderr, and the outcome
// carries no options and status 2.
ParseOutcome usage(const std::string& message) {
    std::cerr << "coptest: " << message << " (see --help)\n";
    return ParseOutcome{std::nullopt, 2};
}

// The parser lets a flag take a value (--mute=0, --headless=1.5); ours take none.
std::string check_flags_take_no_value(const CommandLine& app, int argc, char** argv) {
    // Stops at "--", since a word such as --mute=0 after it belongs to the DOS tail. Runs after
    // check_words, so the names met here as options are known ones.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view arg = argv[i];
        const std::size_t equals = arg.find('=');
        if (!arg.starts_with("--") || equals == std::string_view::npos) {
            continue;
        }
        const std::string name(arg.substr(2, equals - 2));
        // --mute=0 is refused here, where the parser would take it as a value; --fpu=absent
        // passes, since --fpu is no flag.
        if (app.is_flag(name)) {
            return "--" + shown(name) + " takes no value";
        }
    }
    return "";
}

// The result follows the order of this list and not that of the command line: "--bochs --dosbox"
// gives --dosbox first, and the messages that quote the first or the first two entries name them
// in that order.
std::vector<std::string> emulators_named(const CommandLine& app) {
    std::vector<std::string> emulators;
    for (const char* name : {"--dosbox", "--mame", "--qemu", "--bochs"}) {
        if (app.count(name) > 0) {
            emulators.push_back(name);
        }
    }
    return emulators;
}

// --version and the lists, answered on the spot; nothing when the options
// ask for a run.
std::optional<ParseOutcome> answer_information(const GivenTexts& given,
                                               const std::vector<std::string>& emulators,
                                               int argc) {
    if (given.version) {
        // argc counts the program's name, so "coptest --version" makes 2 and anything beside it
        // makes more.
        if (argc > 2) {
            return usage("--version goes alone");
        }
        std::cout << "coptest " << COPTEST_VERSION << "\n";
        return ParseOutcome{std::nullopt, 0};
    }
    const bool lists = given.list_machines || given.list_fpus;
    // Comes before the return for an ordinary run below; after it, a --json without a list would
    // go unnoticed.
    if (given.json && !lists) {
        return usage("--json goes with --list-machines or --list-fpus");
    }
    if (!lists) {
        return std::nullopt;
    }
    // With both lists asked for, the complaints below name --list-machines alone.
    const std::string list = given.list_machines ? "--list-machines" : "--list-fpus";
    if (!given.tail_words.empty()) {
        return usage(list + " takes no other words ('" + shown(given.tail_words.front()) + "')");
    }
    if (!emulators.empty()) {
        // The lists describe the simulated PC's profiles and models, which an
        // emulator's run does not use.
        return usage(list + " lists the simulated PC's choices; it does not apply to " +
                     emulators.front());
    }
    if (given.json) {
        std::cout << choices_json(given.list_machines, given.list_fpus);
        return ParseOutcome{std::nullopt, 0};
    }
    if (given.list_machines) {
        std::cout << "Machines (--machine NAME):\n" << machine_list();
    }
    if (given.list_fpus) {
        // The blank line separates the two lists, so it is printed only when the machines came
        // first.
        std::cout << (given.list_machines ? "\n" : "") << "Coprocessor models (--fpu MODEL):\n"
                  << fpu_list();
    }
    return ParseOutcome{std::nullopt, 0};
}

// An option given with an empty value.
std::string check_values_given(const Parsed& p) {
    // All pairs must have one type, const char* with std::string*, for the braced list to be
    // deduced. The count is what tells "--fpu=" from no --fpu at all, as both leave the text
    // empty.
    for (const auto& [name, value] :
         {std::pair{"--model-byte", &p.given.model_byte},
          std::pair{"--model-code", &p.given.model_code}, std::pair{"--fpu", &p.given.fpu},
          std::pair{"--start-video-mode", &p.given.start_video_mode},
          std::pair{"--start-video-page", &p.given.start_video_page}}) {
        if (p.app.count(name) > 0 && value->empty()) {
            return std::string(name) + " needs a value";
        }
    }
    // An empty name would otherwise mean the option was never given.
    for (const auto& [name, value] :
         {std::pair{"--report", &p.o.report}, std::pair{"--screenshot", &p.o.screenshot},
          std::pair{"--screenshot-dir", &p.o.screenshot_dir},
          std::pair{"--speaker-wav", &p.o.speaker_wav}, std::pair{"--font", &p.o.font}}) {
        if (p.app.count(name) > 0 && value->empty()) {
            return std::string(name) + " needs a name";
        }
    }
    return "";
}

// The ROM's bytes and the video state the program finds.
std::string read_hex_values(const Parsed& p) {
    const GivenTexts& given = p.given;
    Options& o = p.o;
    // Assigns and tests in one go. The test asks whether the optional holds a byte, not whether
    // the byte is nonzero, so a model byte of 00 is accepted.
    if (!given.model_byte.empty() && !(o.model_byte = parse_hex_byte(given.model_byte))) {
        return "--model-byte takes a hex byte such as FE";
    }
    if (!given.model_code.empty() && !(o.model_code = parse_hex_byte(given.model_code))) {
        return "--model-code takes a hex byte such as 34";
    }
    if (!given.start_video_mode.empty()) {
        o.start_video_mode = parse_hex_byte(given.start_video_mode);
        // Bit 7 is masked off only for the lookup: 87 is looked up as 07 but stored as 87h, so the
        // request to keep the screen is not lost. The optional is tested first, as text that is no
        // hex byte leaves it empty.
        if (!o.start_video_mode || !sim::video_mode_info(*o.start_video_mode & 0x7F)) {
            return "--start-video-mode takes a hex mode: 00 to 07, 40 or 48, "
                   "with 80h added for a mode that kept the screen";
        }
    }
    if (!given.start_video_page.empty()) {
        const std::string& page = given.start_video_page;
        // One character is compared as a digit against sim::VIDEO_PAGES, so "2" gives page 2, and
        // "02" is refused for its length. The range in the message is typed out and has to be
        // changed together with that constant.
        if (page.size() != 1 || page[0] < '0' ||
            page[0] >= static_cast<char>('0' + sim::VIDEO_PAGES)) {
            return "--start-video-page takes a page 0 to 3";
        }
        o.start_video_page = static_cast<uint8_t>(page[0] - '0');
    }
    return "";
}

// The ROM's answers and the coprocessor model, each a name from its list.
std::string read_named_choices(const Parsed& p) {
    // Filled by choose_name when it finds no choice; each block returns it at once, so one string
    // serves all three.
    std::string name_error;
    if (!p.given.signature.empty()) {
        const auto chosen = choose_name("--signature", p.given.signature, {"match", "differ"},
                                        "signature answer", "answers", name_error);
        if (!chosen) {
            return name_error;
        }
        // Compared with the spelling in the list above, so this counts on choose_name handing back
        // the list's entry and not the user's text.
        p.o.signature_matches = *chosen == "match";
    }
    if (!p.given.pattern_memory.empty()) {
        const auto chosen = choose_name("--pattern-memory", p.given.pattern_memory, {"yes", "no"},
                                        "pattern memory answer", "answers", name_error);
        if (!chosen) {
            return name_error;
        }
        p.o.pattern_memory = *chosen == "yes";
    }
    // An empty text keeps the default model in o.fpu. One that was given as empty has already been
    // refused by check_values_given.
    if (!p.given.fpu.empty()) {
        const auto chosen = choose_name("--fpu", p.given.fpu, names_of(sim::fpu_models()),
                                        "coprocessor model", "models", name_error);
        if (!chosen) {
            return name_error;
        }
        p.o.fpu = *chosen;
    }
    return "";
}

// Has to run before check_emulator_rules, which reads the limit from o.max_ticks and would
// otherwise find it unset.
std::string read_length_and_sound(const Parsed& p) {
    if (p.app.count("--max-ticks") > 0) {
        p.o.max_ticks = p.given.max_ticks;
    }
    if (p.o.mute && p.o.sound) {
        return "--mute and --sound contradict each other";
    }
    return "";
}

// The name is looked up even when --machine was not given, because o.machine then holds the
// default. machine_given keeps the difference, which the name alone no longer shows.
std::string read_machine(const Parsed& p) {
    p.o.machine_given = p.app.count("--machine") > 0;
    std::string name_error;
    const auto chosen = choose_name("--machine", p.o.machine, names_of(sim::profiles()), "machine",
                                    "machines", name_error);
    if (!chosen) {
        return name_error;
    }
    // From here on o.machine holds the name that choose_name settled on, in place of the text as
    // typed.
    p.o.machine = *chosen;
    return "";
}

// Options that only mean something beside another.
std::string check_goes_with(const Parsed& p) {
    if (p.o.every_fpu && !p.o.matrix) {
        return "--every-fpu goes with --matrix";
    }
    // Looks at given.fpu because o.fpu holds a model name in any case, if only the default.
    if (p.o.every_fpu && !p.given.fpu.empty()) {
        return "--every-fpu and --fpu contradict each other";
    }
    if (p.o.no_8087 && !p.o.mame) {
        return "--no-8087 goes with --mame";
    }
    return "";
}

// Expects o.max_ticks to be read already. Without an emulator nothing here applies; with one, the
// options of the simulated PC are refused by name, so that none is dropped in silence.
std::string check_emulator_rules(const Parsed& p) {
    if (p.emulators.size() > 1) {
        return p.emulators[0] + " and " + p.emulators[1] + " are two emulators: choose one";
    }
    if (p.emulators.empty()) {
        return "";
    }
    const std::string& emulator = p.emulators.front();
    // DOSBox and MAME are machines with their own BIOS, coprocessor and
    // built-in exit sequence, and their runs record no sound or report.
    for (const char* name : {"--machine",
                             "--model-byte",
                             "--model-code",
                             "--signature",
                             "--pattern-memory",
                             "--fpu",
                             "--no-video-bios",
                             "--start-video-mode",
                             "--start-video-page",
                             "--exit-sequence",
                             "--screenshot",
                             "--screenshot-dir",
                             "--screenshot-cell",
                             "--speaker-wav",
                             "--report",
                             "--matrix",
                             "--verdict-exit-status",
                             "--fast",
                             "--mute",
                             "--sound",
                             "--font"}) {
        // Counts are used because values would not tell: o.machine and o.fpu, for instance, have
        // defaults without being asked for.
        if (p.app.count(name) > 0) {
            return std::string(name) + " does not apply to " + emulator;
        }
    }
    // The rigs count the program's ticks in 16 bits. (On MAME's epc they
    // are that machine's own ticks, about 36.4 a second.)
    if (p.o.max_ticks && *p.o.max_ticks > 65535) {
        return "--max-ticks is at most 65535 with " + emulator;
    }
    if (!p.o.dosbox && p.app.count("--harness-exe") > 0) {
        return "--harness-exe does not apply to " + emulator;
    }
    return "";
}

// Counts the options instead of looking at their values, so that even --start-video-mode 03, which
// only repeats the default, is refused beside --no-video-bios.
std::string check_video_rules(const Parsed& p) {
    if (!p.o.no_video_bios) {
        return "";
    }
    // Without a BIOS video service there is no video mode or display page
    // for the program to find.
    for (const char* name : {"--start-video-mode", "--start-video-page"}) {
        if (p.app.count(name) > 0) {
            return std::string(name) +
                   " needs a BIOS video service; it does not go with --no-video-bios";
        }
    }
    return "";
}

// The matrix comes first, so "--matrix --screenshot-cell 8" is told that the option is for a
// single run and not that it lacks a screenshot.
std::string check_output_rules(const Parsed& p) {
    if (p.o.matrix) {
        // Each of these is about one run's screens or sound.
        for (const char* name : {"--screens", "--screenshot", "--screenshot-dir",
                                 "--screenshot-cell", "--speaker-wav"}) {
            if (p.app.count(name) > 0) {
                return std::string(name) + " is for a single run, not for --matrix";
            }
        }
    }
    if (!p.o.screenshot_cell.empty() && p.o.screenshot.empty() && p.o.screenshot_dir.empty()) {
        return "--screenshot-cell goes with --screenshot or --screenshot-dir";
    }
    return "";
}

// Changes the sequence in place: "qwert" is stored as QWERT. Without the option nothing is touched
// and the optional stays empty.
std::string read_exit_sequence(const Parsed& p) {
    if (!p.o.exit_sequence) {
        return "";
    }
    std::string& seq = *p.o.exit_sequence;
    for (char& c : seq) {
        // toupper, like isxdigit, is undefined for negative values other than EOF, hence the cast
        // to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    bool letters = seq.size() == 5;
    // Tests the range after the change to capitals, so digits, spaces and the bytes of accented
    // letters are refused: "QWER1" has the right length but fails at its last character.
    for (char c : seq) {
        letters = letters && c >= 'A' && c <= 'Z';
    }
    return letters ? "" : "--exit-sequence takes exactly five letters A to Z";
}

// The words after -- as DOS would pass them, with a warning for each that the
// diagnostic will not see or will pass over.
void take_tail(const std::vector<std::string>& tail_words, const std::vector<std::string>& warnings,
               const std::vector<std::string>& option_like, Options& o) {
    std::string joined;
    for (const std::string& word : tail_words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    if (!joined.empty()) {
        // The tail begins with a space, and that space counts towards the limit: SA and FAKEFAIL
        // become " SA FAKEFAIL", and at most 125 characters of the words themselves are kept.
        // Words of 130 characters make a tail of 131, of which the last 5 are dropped and shown.
        // With no words at all, o.command_tail is left as it was.
        const std::string tail = " " + joined;
        o.command_tail = tail.substr(0, DOS_TAIL_LIMIT);
        if (tail.size() > DOS_TAIL_LIMIT) {
            std::cerr << "coptest: warning: the command tail is cut to " << DOS_TAIL_LIMIT
                      << " characters (its leading space included), as DOS holds no more; "
                         "dropped: \""
                      << shown(tail.substr(DOS_TAIL_LIMIT)) << "\"\n";
        }
    }
    for (const std::string& warning : warnings) {
        std::cerr << "coptest: warning: " << warning << "\n";
    }
    // The diagnostic passes over any other word in silence; say which.
    std::string ignored;
    // Works on the tail after the cut, so words dropped whole are reported by the first warning
    // and not again here.
    for (const std::string& word : ignored_tail_words(o.command_tail)) {
        if (std::find(option_like.begin(), option_like.end(), word) != option_like.end()) {
            continue;  // warned about above
        }
        ignored += (ignored.empty() ? "'" : ", '") + shown(word) + "'";
    }
    if (!ignored.empty()) {
        std::cerr << "coptest: warning: COPTEST takes only SA and FAKEFAIL (in any case, split "
                     "by spaces or slashes) and ignores these words of the tail: "
                  << ignored << "\n";
    }
}

}  // namespace

// The order of declarations matters: the parser keeps references into o and given until it has
// parsed, so both are made before it and destroyed after it.
ParseOutcome parse_options(int argc, char** argv) {
    Options o;
    GivenTexts given;
    CommandLine app(DESCRIPTION, "coptest", help_footer());
    declare_machine_options(app, o, given);
    declare_running_options(app, o, given);
    declare_output_options(app, o);
    declare_emulator_options(app, o);
    declare_closing_options(app, o, given);

    std::vector<std::string> warnings, option_like;
    // Runs before the parser and so before --help is answered: a line with --help and a misspelt
    // option ends with the complaint, not the help.
    std::string error = check_words(app, argc, argv, warnings, option_like);
    if (error.empty()) {
        error = check_flags_take_no_value(app, argc, argv);
    }
    if (!error.empty()) {
        return usage(error);
    }
    std::string parsed;
    switch (app.parse(argc, argv, parsed)) {
        // Help that was asked for is an answer and not a mistake: it goes to stdout with status 0,
        // while usage writes to stderr and gives 2.
        case CommandLine::Outcome::Help:
            std::cout << parsed;
            return {std::nullopt, 0};
        case CommandLine::Outcome::Error:
            return usage(shown(parsed));
        case CommandLine::Outcome::Parsed:
            break;
    }

    const std::vector<std::string> emulators = emulators_named(app);
    // Comes before the steps below, so a list is printed without the other options' values being
    // converted or checked against each other.
    if (std::optional<ParseOutcome> answered = answer_information(given, emulators, argc)) {
        return *answered;
    }
    const Parsed checked{app, given, o, emulators};
    // The order counts. check_values_given comes first because later steps read an empty text as
    // not given, and read_length_and_sound precedes check_emulator_rules, which needs its limit. A
    // new step needs exactly this signature, since the list is deduced as one type of function
    // pointer.
    for (const auto step :
         {check_values_given, read_hex_values, read_named_choices, read_length_and_sound,
          read_machine, check_goes_with, check_emulator_rules, check_video_rules,
          check_output_rules, read_exit_sequence}) {
        if (const std::string step_error = step(checked); !step_error.empty()) {
            return usage(step_error);
        }
    }
    // Reached only when every step has passed, so the warnings collected by check_words are
    // printed for a command line that will be used.
    take_tail(given.tail_words, warnings, option_like, o);
    return {o, 0};
}

}  // namespace host
