#include "host/terminal/terminal_glyphs.h"

#include <langinfo.h>
#include <cstring>

namespace host {

namespace {

struct Shape {
    char32_t character;
    LineGlyph glyph;
};

// Every box and block glyph of code page 437, by the arms it has.
constexpr Shape SHAPES[] = {
    {U'─', LineGlyph::Horizontal}, {U'═', LineGlyph::Horizontal}, {U'│', LineGlyph::Vertical},
    {U'║', LineGlyph::Vertical},   {U'┌', LineGlyph::UpperLeft},  {U'╒', LineGlyph::UpperLeft},
    {U'╓', LineGlyph::UpperLeft},  {U'╔', LineGlyph::UpperLeft},  {U'┐', LineGlyph::UpperRight},
    {U'╕', LineGlyph::UpperRight}, {U'╖', LineGlyph::UpperRight}, {U'╗', LineGlyph::UpperRight},
    {U'└', LineGlyph::LowerLeft},  {U'╘', LineGlyph::LowerLeft},  {U'╙', LineGlyph::LowerLeft},
    {U'╚', LineGlyph::LowerLeft},  {U'┘', LineGlyph::LowerRight}, {U'╛', LineGlyph::LowerRight},
    {U'╜', LineGlyph::LowerRight}, {U'╝', LineGlyph::LowerRight}, {U'├', LineGlyph::TeeLeft},
    {U'╞', LineGlyph::TeeLeft},    {U'╟', LineGlyph::TeeLeft},    {U'╠', LineGlyph::TeeLeft},
    {U'┤', LineGlyph::TeeRight},   {U'╡', LineGlyph::TeeRight},   {U'╢', LineGlyph::TeeRight},
    {U'╣', LineGlyph::TeeRight},   {U'┬', LineGlyph::TeeDown},    {U'╤', LineGlyph::TeeDown},
    {U'╥', LineGlyph::TeeDown},    {U'╦', LineGlyph::TeeDown},    {U'┴', LineGlyph::TeeUp},
    {U'╧', LineGlyph::TeeUp},      {U'╨', LineGlyph::TeeUp},      {U'╩', LineGlyph::TeeUp},
    {U'┼', LineGlyph::Cross},      {U'╪', LineGlyph::Cross},      {U'╫', LineGlyph::Cross},
    {U'╬', LineGlyph::Cross},      {U'█', LineGlyph::Block},      {U'▄', LineGlyph::Block},
    {U'▌', LineGlyph::Block},      {U'▐', LineGlyph::Block},      {U'▀', LineGlyph::Block},
    {U'░', LineGlyph::Shade},      {U'▒', LineGlyph::Shade},      {U'▓', LineGlyph::Shade},
};

}  // namespace

// A linear search through the table; a character without an entry gives nullopt, which callers
// take as the sign to fall back to ASCII.
std::optional<LineGlyph> line_glyph_of(char32_t character) {
    for (const Shape& shape : SHAPES) {
        if (shape.character == character) {
            return shape.glyph;
        }
    }
    return std::nullopt;
}

char ascii_stand_in(char32_t character) {
    // 0x7F is left out because DEL is a control character, not a printable one.
    if (character >= 0x20 && character < 0x7F) {
        return static_cast<char>(character);
    }
    // Tested before the table, which files the double line under Horizontal and would turn it into
    // '-'.
    if (character == U'═') {
        return '=';
    }
    const std::optional<LineGlyph> glyph = line_glyph_of(character);
    if (!glyph) {
        return '?';
    }
    switch (*glyph) {
        case LineGlyph::Horizontal:
            return '-';
        case LineGlyph::Vertical:
            return '|';
        case LineGlyph::Block:
        case LineGlyph::Shade:
            return '#';
        // Corners, tees and the cross all come here.
        default:
            return '+';
    }
}

std::string ascii_text(const sim::Screen& screen) {
    std::string all;
    for (unsigned row = 0; row < screen.rows; ++row) {
        std::string line;
        for (unsigned column = 0; column < screen.columns; ++column) {
            // Character 0 shows as a blank on the PC, so it becomes a space, which the trimming
            // below can also remove.
            const uint8_t code = screen.at(column, row).character;
            line += code == 0x00 ? ' ' : ascii_stand_in(sim::cp437_to_unicode(code));
        }
        // Cuts trailing spaces: "AB  " has its last other character at 1, so erasing starts at 2.
        // On a blank row the search gives npos, and adding 1 wraps to 0, which empties the line
        // but still leaves its newline.
        line.erase(line.find_last_not_of(' ') + 1);
        all += line + '\n';
    }
    return all;
}

// Reads the locale in force, so setlocale must come first: a program starts in the "C" locale
// whatever its environment says.
bool locale_is_utf8() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace host
