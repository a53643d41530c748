// What the operator must see, row by row: the one description of each screen
// that the simulated scenarios and the DOSBox runs both check against.
//
// Rows are UTF-8 (code page 437 glyphs), trailing spaces removed, as
// sim::Screen::row_text gives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace expected {

constexpr unsigned SCREEN_ROWS = 25;
constexpr unsigned MODEL_ROW = 1;  // the title row that carries the model name
constexpr unsigned PROMPT_ROW = 20;

enum class Kind { C8087, C80287, C80387 };

// "8087", "80287" or "80387".
std::string kind_name(Kind kind);

// A model name centred in 26 characters, as the title shows it.
std::string centred_model_name(std::string_view name);

// The three rows of the title frame for a model name such as "MOLTRIX (386)".
std::vector<std::string> title_rows(std::string_view model_name);

// One result row of the calculation test.
struct ResultRow {
    std::string product;  // twelve characters
    char product_mark = 'P';
    std::string reciprocal;  // twelve characters
    char reciprocal_mark = 'P';
};
// The nine rows of a sound coprocessor.
std::vector<ResultRow> sound_rows();
std::string result_row_text(unsigned k, const ResultRow& row);

// A coprocessor was found: the frame, the present text, the headers and the
// rows. Row 19 holds `verdict_line` (already indented, or empty).
std::vector<std::string> present_screen(std::string_view model_name, Kind kind,
                                        const std::vector<ResultRow>& rows,
                                        const std::string& verdict_line,
                                        const std::string& prompt_line = "");
std::vector<std::string> pass_screen(std::string_view model_name, Kind kind, bool skip_wait);
std::vector<std::string> failure_screen(std::string_view model_name, Kind kind,
                                        const std::vector<ResultRow>& rows,
                                        const std::string& prompt_line = "");
std::vector<std::string> absent_screen(std::string_view model_name, Kind kind, bool skip_wait);

std::string key_wait_line();          // "Press Any Key When Ready" after 28 spaces
std::string failure_line(Kind kind);  // the failure text after 18 spaces
std::string prompt_failure_line();    // 20 spaces, "UNIT FAILURE - ..."
std::string prompt_choice_line();     // 20 spaces, "F1 - RESTART TEST ..."

// The screen as rows, for a readable test failure.
std::string join(const std::vector<std::string>& rows);

}  // namespace expected
