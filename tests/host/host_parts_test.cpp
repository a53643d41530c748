// The Linux program's own parts, one at a time: the speaker's wave, console
// fonts, the picture of a screen, the terminal's keys and the rows it shows.
#include <gtest/gtest.h>

#include <curses.h>

#include "base/console_font.h"
#include "base/vga_palette.h"
#include "host/outputs/screenshot.h"
#include "host/terminal/pc_keys.h"
#include "host/terminal/speaker_wave.h"
#include "host/terminal/terminal_view.h"

namespace {

// ---------------------------------------------------------------- speaker wave

unsigned rising_edges(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    // Counts steps from zero or below to above zero, so leaving silence for the positive half of
    // the wave counts as an edge too. The loop starts at from + 1 because each step looks back one
    // sample, and it stops at the end of the samples even when the caller's range runs past it.
    unsigned n = 0;
    for (std::size_t i = from + 1; i < to && i < s.size(); ++i) {
        n += s[i - 1] <= 0 && s[i] > 0;
    }
    return n;
}

// Clocks here count ticks of the PIT's input, so PIT_INPUT_HZ of them make one second. The speaker
// is on from a quarter to three quarters of that second, which leaves silence on both sides to
// check.
TEST(SpeakerWave, SquareWaveAtTheProgrammedFrequencyOnlyWhileSounding) {
    // Half a second of divisor 1397 (about 854.1 Hz), then silence.
    const uint64_t on = sim::PIT_INPUT_HZ / 4, off = on + sim::PIT_INPUT_HZ / 2;
    // Each change holds its clock, whether the speaker sounds from then on, and the divisor. The
    // list is in clock order.
    const std::vector<sim::SpeakerChange> changes = {{on, true, 1397}, {off, false, 0}};
    host::SpeakerWave wave;
    std::vector<int16_t> samples;
    // One second of clocks must give exactly one second of samples, the silent stretches included.
    wave.render_until(changes, sim::PIT_INPUT_HZ, samples);
    ASSERT_EQ(samples.size(), host::SAMPLE_RATE);

    // The same two moments as on and off, counted in samples instead of PIT clocks.
    const std::size_t first = host::SAMPLE_RATE / 4, last = first + host::SAMPLE_RATE / 2;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The samples first, last and last + 1 are left unchecked: a change may fall between two
        // samples, so either value is acceptable there. Everything outside them must be exact.
        if (i < first || i > last + 1) {
            ASSERT_EQ(samples[i], 0) << i;
        } else if (i > first && i < last) {
            // The wave swings between plus and minus the amplitude with nothing in between, hence
            // the absolute value.
            ASSERT_EQ(std::abs(samples[i]), host::SPEAKER_AMPLITUDE) << i;
        }
    }
    // Each rising edge starts a period: about 427 of them in half a second.
    EXPECT_NEAR(rising_edges(samples, first, last + 2), 1193182.0 / 1397 / 2, 1.5);
}

// At clock 600000 the speaker goes off and on again with another divisor. The two changes share
// one clock, so only their order in the list tells which one holds afterwards.
TEST(SpeakerWave, RenderingInPiecesGivesTheSameSamplesAsAtOnce) {
    std::vector<sim::SpeakerChange> changes = {
        {1000, true, 1397}, {600000, false, 0}, {600000, true, 1547}, {1200000, false, 0}};
    host::SpeakerWave whole;
    std::vector<int16_t> at_once;
    whole.render_until(changes, 1300000, at_once);

    // The terminal feeds the wave as time goes on, while changes keep coming.
    host::SpeakerWave pieces;
    std::vector<int16_t> piecewise;
    std::vector<sim::SpeakerChange> known;
    // The steps of 2048 clocks are not aligned with the changes, so most changes fall inside a
    // piece. The change at 1000, for example, becomes known at clock 2048, when the piece from 0
    // to 2048 is rendered.
    for (uint64_t clock = 0; clock <= 1300000; clock += 2048) {
        // A loop and not a single test, because both changes at 600000 come due in the same step,
        // at clock 600064. The list only grows: the wave is handed the earlier changes again each
        // time and must not render them twice.
        while (known.size() < changes.size() && changes[known.size()].clock <= clock) {
            known.push_back(changes[known.size()]);
        }
        pieces.render_until(known, clock, piecewise);
    }
    // The last step of the loop is at clock 1298432 (634 times 2048), so the rest up to 1300000 is
    // still to be rendered before the two results can be compared.
    pieces.render_until(known, 1300000, piecewise);
    EXPECT_EQ(piecewise, at_once);
    // The wave's own count must cover all pieces together, not just the latest one.
    EXPECT_EQ(pieces.samples_rendered(), at_once.size());
}

// ---------------------------------------------------------------- console fonts

std::vector<uint8_t> psf1(const std::vector<std::vector<uint16_t>>& table) {
    // Builds a whole PSF1 font in memory; table[g] lists the 16-bit values for glyph g, and may be
    // shorter than the 256 glyphs.
    std::vector<uint8_t> b = {0x36, 0x04, 0x02, 2};  // 256 glyphs, a Unicode table, 2 rows
    for (unsigned g = 0; g < 256; ++g) {
        // The first row of each glyph is the glyph's own number, so a test can tell from
        // glyph(c)[0] which glyph was chosen. The second row, 81h, has ink at both ends only.
        b.push_back(static_cast<uint8_t>(g));
        b.push_back(0x81);
    }
    for (unsigned g = 0; g < 256; ++g) {
        // Glyphs beyond the given table still need an entry, if only the terminator: the entries
        // are found by counting terminators, so leaving one out would shift all that follow.
        if (g < table.size()) {
            for (uint16_t u : table[g]) {
                // PSF1 stores its table as 16-bit values, low byte first.
                b.push_back(static_cast<uint8_t>(u));
                b.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        // FFFFh ends the entry of this glyph.
        b.push_back(0xFF);
        b.push_back(0xFF);
    }
    return b;
}

TEST(ConsoleFont, Psf1UnicodeTableChoosesTheGlyph) {
    // Glyph 1 shows U+2550 and, combined with U+0301, a sequence that is no
    // character of its own; glyph 2 shows 'A'.
    std::string error;
    // FFFEh starts a sequence, so the 0041h after it belongs to the sequence and does not make
    // glyph 1 a picture of 'A'. Glyph 0 has an empty entry.
    const auto font =
        host::ConsoleFont::parse(psf1({{}, {0x2550, 0xFFFE, 0x0041, 0x0301}, {'A'}}), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->width(), 8u);
    EXPECT_EQ(font->height(), 2u);
    ASSERT_NE(font->glyph(U'═'), nullptr);
    EXPECT_EQ(font->glyph(U'═')[0], 1);
    // This would be 1 if the members of glyph 1's sequence were taken as characters of their own.
    EXPECT_EQ(font->glyph(U'A')[0], 2);
    // A character that no entry names has no glyph; with a table present, its code is not used as
    // a glyph number.
    EXPECT_EQ(font->glyph(U'B'), nullptr);
    EXPECT_TRUE(font->pixel(U'A', 0, 1));  // 81h: the leftmost pixel
    EXPECT_TRUE(font->pixel(U'A', 7, 1));  // and the rightmost
    EXPECT_FALSE(font->pixel(U'A', 3, 1));
    EXPECT_TRUE(font->pixel(U'A', 6, 0));  // 02h
}

// The header's fields are 32-bit, low byte first: version 0, header size 32, flags 1 (a table
// follows), 2 glyphs, 4 bytes a glyph, height 2, width 12.
TEST(ConsoleFont, Psf2WithUtf8TableAndWideGlyphs) {
    // Two glyphs of 12x2 pixels (two bytes a row); the table in UTF-8.
    std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 1,  0, 0, 0,
                              2,    0,    0,    0,    4, 0, 0, 0, 2,  0, 0, 0, 12, 0, 0, 0};
    // Glyph 0 is blank. The first row of glyph 1 is 80h 10h, which inks pixels 0 and 11; its
    // second row is blank.
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00});
    // The first FFh ends the empty entry of glyph 0, E2h 95h 92h is the character in UTF-8, and
    // the last FFh ends the entry of glyph 1.
    b.insert(b.end(), {0xFF, 0xE2, 0x95, 0x92, 0xFF});  // glyph 1 is U+2552
    std::string error;
    const auto font = host::ConsoleFont::parse(b, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->width(), 12u);
    EXPECT_TRUE(font->pixel(U'╒', 0, 0));
    EXPECT_TRUE(font->pixel(U'╒', 11, 0));  // bit 4 of the second byte
    EXPECT_FALSE(font->pixel(U'╒', 10, 0));
    EXPECT_EQ(font->glyph(U'a'), nullptr);
}

// A PSF2 header with the given fields, followed by `payload` bytes of zeros.
std::vector<uint8_t> psf2_header(uint32_t header_size, uint32_t flags, uint32_t count,
                                 uint32_t bytes_per_glyph, uint32_t height, uint32_t width,
                                 std::size_t payload) {
    // The fields are written just as given, even when they contradict each other or the payload;
    // the broken headers of the tests below depend on that. Magic, version and six fields make 32
    // bytes, the header size a valid font states.
    std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0};
    for (uint32_t v : {header_size, flags, count, bytes_per_glyph, height, width}) {
        for (unsigned i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    // resize fills the new bytes with zeros, so the glyphs are blank until a test writes into
    // them.
    b.resize(b.size() + payload);
    return b;
}

TEST(ConsoleFont, EveryHeaderFieldIsCheckedBeforeItIsUsed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;  // part of the message
    };
    // Several cases stand one step past what is accepted: 33 pixels wide, 65 high, 513 glyphs. The
    // test after this one accepts a font with 32, 64 and 512.
    const Case cases[] = {
        {"plain text", {'h', 'e', 'l', 'l', 'o'}, "not a PSF console font"},
        {"PSF1 header alone", {0x36, 0x04, 0x00, 0x00}, "pixels high"},
        {"PSF1 cut in its header", {0x36, 0x04, 0x00}, "header is cut short"},
        {"PSF1 cut in its glyphs", {0x36, 0x04, 0x00, 16, 1, 2, 3}, "ends inside its glyphs"},
        {"PSF1 unknown mode", {0x36, 0x04, 0x80, 1}, "mode bits"},
        {"PSF1 table flag without a table",
         [] {
             // The header and 256 glyphs of one row each are complete, so the only thing wrong is
             // that the file ends where the table should begin.
             std::vector<uint8_t> b = {0x36, 0x04, 0x02, 1};
             b.resize(4 + 256);
             return b;
         }(),
         "Unicode table is missing"},
        // 65536 rows of 65536 bytes: the product wraps to 0 in 32 bits.
        {"PSF2 size wrapping 32 bits", psf2_header(32, 0, 1, 1, 0x10000, 0x80000, 1), "pixels"},
        {"PSF2 too wide", psf2_header(32, 0, 1, 8, 2, 33, 8), "at most 32x64"},
        {"PSF2 too high", psf2_header(32, 0, 1, 65, 65, 8, 65), "at most 32x64"},
        {"PSF2 no width", psf2_header(32, 0, 1, 0, 1, 0, 0), "at most 32x64"},
        {"PSF2 too many glyphs", psf2_header(32, 0, 513, 1, 1, 8, 513), "513 glyphs"},
        {"PSF2 no glyphs", psf2_header(32, 0, 0, 1, 1, 8, 0), "0 glyphs"},
        {"PSF2 glyph size too small", psf2_header(32, 0, 1, 1, 2, 8, 2), "bytes a glyph"},
        {"PSF2 header size past the end", psf2_header(0xFFFFFFF0, 0, 1, 1, 1, 8, 1), "header size"},
        {"PSF2 header size too small", psf2_header(4, 0, 1, 1, 1, 8, 1), "header size"},
        {"PSF2 glyphs past the end", psf2_header(32, 0, 512, 256, 64, 32, 100),
         "ends inside its glyphs"},
        {"PSF2 cut in its header", {0x72, 0xB5, 0x4A, 0x86, 0, 0}, "header is cut short"},
        {"PSF2 of a later version",
         [] {
             std::vector<uint8_t> b = psf2_header(32, 0, 1, 1, 1, 8, 1);
             // Byte 4 is the low byte of the version, which psf2_header leaves at 0.
             b[4] = 1;
             return b;
         }(),
         "PSF2 version 1"},
        {"PSF2 unknown flag bits", psf2_header(32, 0x80000001, 1, 1, 1, 8, 2),
         "unknown flag bits 80000000h"},
        {"PSF2 flag bit 1", psf2_header(32, 2, 1, 1, 1, 8, 1), "unknown flag bits 2h"},
        {"PSF2 table flag without a table", psf2_header(32, 1, 1, 1, 1, 8, 1),
         "Unicode table is missing"},
        {"PSF2 table not UTF-8",
         [] {
             std::vector<uint8_t> b = psf2_header(32, 1, 1, 1, 1, 8, 1);
             // The first two bytes of a three-byte UTF-8 character, with the third left out.
             b.insert(b.end(), {0xE2, 0x95});
             return b;
         }(),
         "not UTF-8"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host::ConsoleFont::parse(c.bytes, error)) << c.name;
        // The message is checked as well as the refusal, since a font refused for another reason
        // would otherwise hide that the check named by the case is gone.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ConsoleFont, TheLargestConsoleFontIsAccepted) {
    // 32 pixels take 4 bytes a row, and 64 rows make 256 bytes a glyph. Flags 0 means no Unicode
    // table.
    std::vector<uint8_t> b = psf2_header(32, 0, 512, 256, 64, 32, 512 * 256);
    // Without a table the character's code is the glyph number, so 'A' is glyph 65, at byte 32 +
    // 256 * 65 = 16672. 80h inks its top left pixel.
    b[32 + 256 * 'A'] = 0x80;
    std::string error;
    const auto font = host::ConsoleFont::parse(b, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->width(), 32u);
    EXPECT_EQ(font->height(), 64u);
    EXPECT_TRUE(font->pixel(U'A', 0, 0));
    // The last pixel of the last row, read from the last byte of the glyph.
    EXPECT_FALSE(font->pixel(U'A', 31, 63));
}

TEST(ConsoleFont, DefaultVgaFontsCoverCodePage437) {
    std::string error;
    const auto fonts = host::load_screen_fonts("", error);
    ASSERT_TRUE(fonts) << error;
    EXPECT_EQ(fonts->width(), 8u);
    EXPECT_EQ(fonts->height(), 16u);
    std::string missing;
    // Code 0 is left out. The characters without a glyph are gathered in one string, so that a
    // failure shows all of them at once.
    for (unsigned code = 1; code < 256; ++code) {
        if (!fonts->has(sim::cp437_to_unicode(static_cast<uint8_t>(code)))) {
            missing += sim::cp437_to_utf8(static_cast<uint8_t>(code));
        }
    }
    // Two arrowheads have no glyph in any console-setup VGA font.
    EXPECT_EQ(missing, "►◄");
    // Double horizontal line: two lines, as a VGA has it.
    unsigned lines = 0;
    // Going down the leftmost column, each inked pixel is one horizontal line crossed.
    for (unsigned y = 0; y < 16; ++y) {
        lines += fonts->pixel(U'═', 0, y);
    }
    EXPECT_EQ(lines, 2u);
}

// ---------------------------------------------------------------- screenshots

TEST(Screenshot, CellsTakeTheirAttributeColoursAndTheVisibleCursor) {
    std::string error;
    const auto fonts = host::load_screen_fonts("", error);
    ASSERT_TRUE(fonts) << error;
    sim::Screen screen;
    screen.columns = 3;
    screen.rows = 2;
    screen.cells.assign(6, sim::Cell{' ', 0x07});
    screen.cells[0] = {'A', 0x1E};  // yellow on blue
    // In 9Eh the top bit means blinking; the background is the three bits below it, 1, the same
    // blue as in 1Eh. Both cells must therefore come out alike, as the loop below checks.
    screen.cells[1] = {'A', 0x9E};  // blinking: the background keeps three bits
    screen.cursor_visible = true;
    screen.cursor_column = 2;
    screen.cursor_row = 1;

    // Cells 8 pixels wide and 16 high make 3 columns by 2 rows an image of 24x32.
    const host::Image image = host::render_screen(screen, *fonts, host::CellWidth::Eight);
    ASSERT_EQ(image.width, 24u);
    ASSERT_EQ(image.height, 32u);
    auto at = [&image](unsigned x, unsigned y) {
        const uint8_t* p = &image.rgb[(y * image.width + x) * 3];
        return host::Rgb{p[0], p[1], p[2]};
    };
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const host::Rgb want =
                fonts->pixel(U'A', x, y) ? host::VGA_PALETTE[14] : host::VGA_PALETTE[1];
            ASSERT_EQ(at(x, y), want);
            ASSERT_EQ(at(8 + x, y), want);
        }
    }
    // The cursor: the two bottom lines of its cell in the cell's foreground.
    for (unsigned x = 16; x < 24; ++x) {
        EXPECT_EQ(at(x, 16 + 13), host::VGA_PALETTE[0]);
        EXPECT_EQ(at(x, 16 + 14), host::VGA_PALETTE[7]);
        EXPECT_EQ(at(x, 16 + 15), host::VGA_PALETTE[7]);
    }
    screen.cursor_visible = false;
    const host::Image hidden = host::render_screen(screen, *fonts, host::CellWidth::Eight);
    // Pixel (20, 31) lies on the cursor's bottom line; with the cursor hidden, its red byte is
    // back to the black of the background.
    EXPECT_EQ(hidden.rgb[((31 * 24) + 20) * 3], 0);
}

host::Rgb pixel_of(const host::Image& image, unsigned x, unsigned y) {
    // Pixels are three bytes each, row after row from the top. Nothing checks the range: x and y
    // must lie inside the image, so the tests assert its size first.
    const uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    return host::Rgb{p[0], p[1], p[2]};
}

sim::Screen one_row(std::vector<sim::Cell> cells, uint8_t mode = 3) {
    sim::Screen screen;
    // The column count is held in 8 bits, so a row can have at most 255 cells. It must be read
    // here, before the cells are moved into the screen below.
    screen.columns = static_cast<uint8_t>(cells.size());
    screen.rows = 1;
    screen.mode = mode;
    screen.cells = std::move(cells);
    screen.cursor_visible = false;
    return screen;
}

TEST(Screenshot, NinePixelCellsRepeatTheEighthColumnOnlyForC0hToDFh) {
    std::string error;
    const auto fonts = host::load_screen_fonts("", error);
    ASSERT_TRUE(fonts) << error;
    // The codes on either side of the range and its ends, lines and blocks
    // inside it, and a shade outside it whose eighth column has ink.
    const uint8_t codes[] = {0xBF, 0xC0, 0xC4, 0xCD, 0xDB, 0xDF, 0xE0, 0xB2};
    std::vector<sim::Cell> cells;
    for (uint8_t code : codes) {
        cells.push_back({code, 0x07});
    }
    // With no width given, cells are 9 pixels wide: eight from the font and a ninth that the
    // renderer fills in.
    const host::Image image = host::render_screen(one_row(cells), *fonts);
    ASSERT_EQ(image.width, 9u * std::size(codes));
    ASSERT_EQ(image.height, 16u);
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        SCOPED_TRACE("code " + std::to_string(codes[i]));
        const char32_t c = sim::cp437_to_unicode(codes[i]);
        const bool repeats = codes[i] >= 0xC0 && codes[i] <= 0xDF;
        unsigned inked = 0;
        for (unsigned y = 0; y < 16; ++y) {
            for (unsigned x = 0; x < 8; ++x) {
                ASSERT_EQ(pixel_of(image, 9 * unsigned(i) + x, y),
                          fonts->pixel(c, x, y) ? host::VGA_PALETTE[7] : host::VGA_PALETTE[0]);
            }
            // The ninth pixel copies the eighth within the range and is background elsewhere. B2h
            // has ink in its eighth column but lies outside the range, so it shows that the range
            // decides and not the ink.
            const bool eighth = fonts->pixel(c, 7, y);
            inked += eighth;
            EXPECT_EQ(pixel_of(image, 9 * unsigned(i) + 8, y),
                      repeats && eighth ? host::VGA_PALETTE[7] : host::VGA_PALETTE[0])
                << y;
        }
        // BFh and E0h are exempt because they are there only as the neighbours of the range, and
        // need not have ink in the eighth column.
        if (codes[i] != 0xBF && codes[i] != 0xE0) {
            EXPECT_GT(inked, 0u);  // so that a repeat could be seen
        }
    }
    // 80 columns of 25 rows: the VGA's 720x400.
    sim::Screen full;
    // Columns and rows are left at the screen's defaults, which must match these 80 * 25 cells.
    full.cells.assign(80 * 25, sim::Cell{});
    const host::Image vga = host::render_screen(full, *fonts);
    EXPECT_EQ(vga.width, 720u);
    EXPECT_EQ(vga.height, 400u);
}

TEST(Screenshot, ModeSevenFollowsTheMonochromeAttributeRules) {
    std::string error;
    const auto fonts = host::load_screen_fonts("", error);
    ASSERT_TRUE(fonts) << error;
    const host::Rgb black{0, 0, 0}, normal{0xAA, 0xAA, 0xAA}, bright{0xFF, 0xFF, 0xFF};
    struct Case {
        uint8_t attribute;
        host::Rgb foreground, background;
        bool underline;
    };
    // Low bits 001 underline, and bit 3 brightens: 09h is bright and underlined. The background is
    // lit only for 70h, 78h and F0h; other background bits leave it black, so 1Eh is bright on
    // black and 71h is underlined, not reversed. 00h, 08h and 88h show nothing. The blink bit
    // changes no colour, as 81h against 01h shows.
    const Case cases[] = {
        {0x07, normal, black, false}, {0x0F, bright, black, false}, {0x01, normal, black, true},
        {0x09, bright, black, true},  {0x81, normal, black, true},  {0x70, black, normal, false},
        {0x78, black, normal, false}, {0xF0, black, normal, false}, {0x00, black, black, false},
        {0x08, black, black, false},  {0x88, black, black, false},  {0x87, normal, black, false},
        {0x1E, bright, black, false}, {0x4C, bright, black, false}, {0x71, normal, black, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attribute));
        // A full block shows the foreground, a space the background and the underline.
        const host::Image image =
            host::render_screen(one_row({{0xDB, c.attribute}, {' ', c.attribute}}, 7), *fonts);
        ASSERT_EQ(image.width, 18u);
        EXPECT_EQ(pixel_of(image, 3, 3), c.foreground);
        EXPECT_EQ(pixel_of(image, 9 + 3, 3), c.background);
        // The underline is the bottom line of the cell only and runs across all nine pixels, so
        // that it joins up between neighbouring cells; the line above it stays background.
        for (unsigned x = 9; x < 18; ++x) {
            EXPECT_EQ(pixel_of(image, x, 15), c.underline ? c.foreground : c.background) << x;
            EXPECT_EQ(pixel_of(image, x, 14), c.background) << x;
        }
        // Greys only, whatever the attribute's colour bits.
        for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
            ASSERT_TRUE(image.rgb[i] == image.rgb[i + 1] && image.rgb[i] == image.rgb[i + 2]);
        }
    }
    // The same attribute in mode 3 has its colours.
    const host::Image colour = host::render_screen(one_row({{0xDB, 0x1E}}, 3), *fonts);
    // This is the yellow of palette entry 14, where mode 7 gave bright white.
    EXPECT_EQ(pixel_of(colour, 3, 3), host::VGA_PALETTE[14]);
}

TEST(Screenshot, FortyColumnsAreStretchedToTheWidthOfEighty) {
    std::string error;
    const auto fonts = host::load_screen_fonts("", error);
    ASSERT_TRUE(fonts) << error;
    std::vector<sim::Cell> cells(40, sim::Cell{' ', 0x07});
    cells[1] = {'A', 0x1E};
    for (uint8_t mode : {0, 1}) {
        for (const host::CellWidth width : {host::CellWidth::Nine, host::CellWidth::Eight}) {
            // Both cell widths are tried, because stretching has to double the ninth pixel as well
            // when there is one.
            const unsigned cell = width == host::CellWidth::Nine ? 9 : 8;
            const host::Image image = host::render_screen(one_row(cells, mode), *fonts, width);
            ASSERT_EQ(image.width, 80 * cell);
            // Counts the inked pixels, so that a blank glyph cannot let the comparison pass
            // without showing anything.
            unsigned lit = 0;
            for (unsigned y = 0; y < 16; ++y) {
                for (unsigned x = 0; x < 8; ++x) {
                    const host::Rgb want =
                        fonts->pixel(U'A', x, y) ? host::VGA_PALETTE[14] : host::VGA_PALETTE[1];
                    lit += fonts->pixel(U'A', x, y);
                    // Column 1 begins at pixel cell before stretching, and each pixel is then
                    // drawn twice across: with 9-pixel cells, x = 3 lands on 24 and 25. The rows
                    // are not doubled, so y stays as it is.
                    ASSERT_EQ(pixel_of(image, 2 * (cell + x), y), want);
                    ASSERT_EQ(pixel_of(image, 2 * (cell + x) + 1, y), want);
                }
            }
            EXPECT_GT(lit, 0u);
        }
    }
}

TEST(ConsoleFont, AFontOfAnotherSizeKeepsTheVgaFontsForWhatItLacks) {
    // One glyph of 16x32, all ink, for 'A' only.
    std::vector<uint8_t> b = psf2_header(32, 1, 1, 64, 32, 16, 0);
    b.insert(b.end(), 64, 0xFF);
    b.insert(b.end(), {'A', 0xFF});
    std::string error;
    std::optional<host::ConsoleFont> own = host::ConsoleFont::parse(b, error);
    ASSERT_TRUE(own) << error;
    std::optional<host::FontChain> vga = host::load_screen_fonts("", error);
    ASSERT_TRUE(vga) << error;
    host::FontChain chain;
    // The font added first sets the size of the chain and is asked first for a glyph; the fonts
    // added after it only fill its gaps.
    chain.add(std::move(*own));
    for (const char* path : host::DEFAULT_CONSOLE_FONTS) {
        std::optional<host::ConsoleFont> f = host::ConsoleFont::load(path, error);
        ASSERT_TRUE(f) << error;
        chain.add(std::move(*f));
    }
    EXPECT_EQ(chain.width(), 16u);
    EXPECT_EQ(chain.height(), 32u);
    EXPECT_TRUE(chain.pixel(U'A', 15, 31));
    // The frame's double line, drawn twice as large: each VGA pixel is a
    // block of 2x2.
    ASSERT_TRUE(chain.has(U'═'));
    unsigned lit = 0;
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 16; ++x) {
            // The separately loaded VGA fonts give the expected picture: halving both coordinates
            // maps, for example, pixels (6, 10) to (7, 11) onto VGA pixel (3, 5).
            const bool want = vga->pixel(U'═', x / 2, y / 2);
            lit += want;
            ASSERT_EQ(chain.pixel(U'═', x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(lit, 2u * 8 * 4);  // two lines of 8 VGA pixels, each 2x2
}

// ---------------------------------------------------------------- keys

TEST(PcKeys, TerminalKeysArriveAsAPcKeyboardGivesThem) {
    // function_key tells how to read code: true for a curses KEY_ value, false for a plain
    // character. The two overlap in meaning, as Enter can arrive either way.
    struct Case {
        bool function_key;
        unsigned code;
        sim::Key key;
    };
    // A key is its character and its scan code. Keys without a character have 0 there, and the
    // scan code alone tells them apart. Shift changes the character only: 't' and 'T' share 14h,
    // and '@' has 03h, the key of the digit 2. F11 and F12 do not follow on from F10's 44h.
    const Case cases[] = {
        {true, unsigned(KEY_F(1)), {0x00, 0x3B}},
        {true, unsigned(KEY_F(10)), {0x00, 0x44}},
        {true, unsigned(KEY_F(11)), {0x00, 0x85}},
        {true, unsigned(KEY_F(12)), {0x00, 0x86}},
        {true, unsigned(KEY_F(5)), {0x00, 0x3F}},
        {false, '\r', {0x0D, 0x1C}},
        {false, '\n', {0x0D, 0x1C}},
        {true, unsigned(KEY_ENTER), {0x0D, 0x1C}},
        {false, 0x1B, {0x1B, 0x01}},
        {false, 0x7F, {0x08, 0x0E}},
        {false, 't', {'t', 0x14}},
        {false, 'T', {'T', 0x14}},
        {false, 'y', {'y', 0x15}},
        {false, '1', {'1', 0x02}},
        {false, '0', {'0', 0x0B}},
        {false, ' ', {' ', 0x39}},
        {false, '@', {'@', 0x03}},
        {true, unsigned(KEY_UP), {0x00, 0x48}},
        {true, unsigned(KEY_DC), {0x00, 0x53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<sim::Key> key = host::pc_key(c.function_key, c.code);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, c.key);
    }
    // Input with no PC key in the mapping gives no key at all, not one with zeros in it.
    EXPECT_FALSE(host::pc_key(true, unsigned(KEY_MOUSE)));
    EXPECT_FALSE(host::pc_key(false, 0x01));
}

}  // namespace

// ---------------------------------------------------------------- rows shown

TEST(TerminalRows, AShortTerminalLeavesOutTheLastRowOnlyWhileItIsBlank) {
    struct Case {
        const char* what;
        uint8_t character;
        uint8_t attribute;
        bool cursor_there;
        unsigned terminal_rows;
        unsigned first_row;
    };
    // NUL and FFh count as blank like the space, and the bright foreground of 0Fh does not matter
    // where nothing is drawn. A background colour shows even behind a space. When the last row is
    // needed, 25 rows on a terminal of 24 start at row 1.
    const Case cases[] = {
        {"blank", ' ', 0x07, false, 24, 0},
        {"a NUL", 0x00, 0x0F, false, 24, 0},
        {"an FFh", 0xFF, 0x07, false, 24, 0},
        {"a character", 'C', 0x07, false, 24, 1},
        {"a frame glyph", 0xCD, 0x70, false, 24, 1},
        {"a background colour", ' ', 0x17, false, 24, 1},
        {"the cursor", ' ', 0x07, true, 24, 1},
        {"a character, the terminal tall enough", 'C', 0x07, false, 25, 0},
        {"a character, the terminal taller", 'C', 0x07, false, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Screen screen;
        screen.cells.assign(80u * 25u, sim::Cell{});
        screen.cells[0] = sim::Cell{'X', 0x70};  // the first row always holds something
        screen.cursor_visible = c.cursor_there;
        // Without the cursor case, the cursor is hidden and parked on row 3, so the last row is
        // judged by its cell alone.
        screen.cursor_row = c.cursor_there ? 24 : 3;
        // A cell in the middle of the last row, so that looking at its first or last column only
        // would not be enough.
        screen.cells[24u * 80u + 40u] = sim::Cell{c.character, c.attribute};
        EXPECT_EQ(host::first_row_shown(screen, c.terminal_rows), c.first_row);
    }
    // A hidden cursor on the last row is nothing the operator sees.
    sim::Screen screen;
    screen.cells.assign(80u * 25u, sim::Cell{});
    // Same position as in the cursor case above, which started at row 1; only the visibility
    // differs.
    screen.cursor_row = 24;
    screen.cursor_visible = false;
    EXPECT_EQ(host::first_row_shown(screen, 24), 0u);
}
