#include "tests/support/expected_screens.h"

#include "window/title_frame.h"

namespace expected {

namespace {

std::string repeat(std::string_view glyph, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        text += glyph;
    }
    return text;
}

std::string spaces(unsigned count) {
    return std::string(count, ' ');
}

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> blank_screen() {
    return std::vector<std::string>(SCREEN_ROWS);
}

void put_title(std::vector<std::string>& screen, std::string_view model_name) {
    const std::vector<std::string> title = title_rows(model_name);
    for (unsigned r = 0; r < title.size(); ++r) {
        screen[r] = title[r];
    }
}

}  // namespace

std::string kind_name(Kind kind) {
    switch (kind) {
        case Kind::C80287:
            return "80287";
        case Kind::C80387:
            return "80387";
        case Kind::C8087:
            break;
    }
    return "8087";
}

std::string centred_model_name(std::string_view name) {
    const unsigned leading = static_cast<unsigned>((26 - name.size() + 1) / 2);
    std::string text = spaces(leading) + std::string(name);
    return text + spaces(26 - static_cast<unsigned>(text.size()));
}

std::vector<std::string> title_rows(std::string_view model_name) {
    const std::string notice(NOTICE_A, NOTICE_LENGTH);
    return {
        "╒" + repeat("═", 78) + "╕",
        "│ 8087/80287/80387 Test    " + centred_model_name(model_name) +
            "     Version 88.0718-1214 │",
        "╘" + repeat("═", 16) + notice + repeat("═", 16) + "╛",
    };
}

std::vector<ResultRow> sound_rows() {
    return {
        {"0000000002.0", 'P', "0.5000000000", 'P'}, {"0000000006.0", 'P', "0.1666666752", 'P'},
        {"0000000024.0", 'P', "0.0416666688", 'P'}, {"0000000120.0", 'P', "0.0083333336", 'P'},
        {"0000000720.0", 'P', "0.0013888889", 'P'}, {"0000005040.0", 'P', "0.0001984127", 'P'},
        {"0000040320.0", 'P', "0.0000248015", 'P'}, {"0000362880.0", 'P', "0.0000027557", 'P'},
        {"0003628800.0", 'P', "0.0000002755", 'P'},
    };
}

std::string result_row_text(unsigned k, const ResultRow& row) {
    return spaces(25) + row.product + " " + row.product_mark + " " + std::to_string(k % 10) + " " +
           row.reciprocal_mark + " " + row.reciprocal;
}

std::vector<std::string> present_screen(std::string_view model_name, Kind kind,
                                        const std::vector<ResultRow>& rows,
                                        const std::string& verdict_line,
                                        const std::string& prompt_line) {
    std::vector<std::string> screen = blank_screen();
    put_title(screen, model_name);
    screen[4] = spaces(34) + kind_name(kind) + " PRESENT";
    screen[6] = trim_right(spaces(15) + spaces(20) + "N!   N   1/N!");
    screen[7] = spaces(15) + spaces(10) + std::string(12, '-') + spaces(7) + std::string(12, '-');
    for (unsigned k = 1; k <= rows.size(); ++k) {
        screen[7 + k] = result_row_text(k, rows[k - 1]);
    }
    screen[19] = trim_right(verdict_line);
    screen[PROMPT_ROW] = trim_right(prompt_line);
    return screen;
}

std::vector<std::string> pass_screen(std::string_view model_name, Kind kind, bool skip_wait) {
    return present_screen(model_name, kind, sound_rows(), skip_wait ? "" : key_wait_line());
}

std::vector<std::string> failure_screen(std::string_view model_name, Kind kind,
                                        const std::vector<ResultRow>& rows,
                                        const std::string& prompt_line) {
    return present_screen(model_name, kind, rows, failure_line(kind), prompt_line);
}

std::vector<std::string> absent_screen(std::string_view model_name, Kind kind, bool skip_wait) {
    std::vector<std::string> screen = blank_screen();
    put_title(screen, model_name);
    screen[4] = spaces(25) + "NO " + kind_name(kind) + " PRESENT IN THIS SYSTEM";
    if (!skip_wait) {
        screen[6] = key_wait_line();
    }
    return screen;
}

std::string key_wait_line() {
    return spaces(28) + "Press Any Key When Ready";
}

std::string failure_line(Kind kind) {
    return spaces(18) + kind_name(kind) + " PROCESSOR HAS FAILED CALCULATION TEST!!";
}

std::string prompt_failure_line() {
    return spaces(20) + "UNIT FAILURE - TESTING HAS BEEN HALTED!";
}

std::string prompt_choice_line() {
    return spaces(20) + "F1 - RESTART TEST         F10 - MONITOR";
}

std::string join(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

}  // namespace expected
