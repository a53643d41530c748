// Writes every ROM file that the MAME drivers of the rig ask for
// (`mame -listroms epc`, `mame -listroms ibm5160`) into ROMPATH/epc/ and
// ROMPATH/ibm5160/, from the free BIOS image (16 KiB, F000:C000-FFFF) and a
// free console font. No vendor image goes in: MAME warns about the checksums
// and runs what it is given.
//
//   make_rom_files BIOS.BIN ROMPATH [FONT.psf.gz]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/console_font.h"
#include "sim/machine.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t BIOS_SIZE = 0x4000;
constexpr size_t CHARACTERS = 256;

bool write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_rom_files: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

Bytes slice(const Bytes& from, size_t at, size_t size) {
    return Bytes(from.begin() + static_cast<std::ptrdiff_t>(at),
                 from.begin() + static_cast<std::ptrdiff_t>(at + size));
}

Bytes filled(size_t size) {
    return Bytes(size, 0xFF);
}

// A keyboard controller that never sends a scan code: the 8048-family
// instruction JMP 000h at its reset address, the rest FFh.
Bytes keyboard_controller_stub(size_t size) {
    Bytes rom = filled(size);
    rom[0] = 0x04;
    rom[1] = 0x00;
    return rom;
}

// Row `y` of the code page 437 character `code` in the font's 8x16 cell.
uint8_t glyph_row(const host::FontChain& font, unsigned code, unsigned y) {
    const char32_t c = sim::cp437_to_unicode(static_cast<uint8_t>(code));
    uint8_t row = 0;
    for (unsigned x = 0; x < 8; ++x) {
        if (font.pixel(c, x, y)) {
            row = static_cast<uint8_t>(row | (0x80 >> x));
        }
    }
    return row;
}

// The monochrome board's character generator: 16 bytes a character, the rows
// of the 8x16 glyph, the 4 KiB twice.
Bytes monochrome_characters(const host::FontChain& font) {
    Bytes rom;
    for (int copy = 0; copy < 2; ++copy) {
        for (unsigned code = 0; code < CHARACTERS; ++code) {
            for (unsigned y = 0; y < 16; ++y) {
                rom.push_back(glyph_row(font, code, y));
            }
        }
    }
    return rom;
}

// The colour board's character generator: the 8x16 glyphs in the first
// 4 KiB, then twice an 8x8 font (at 1000h and 1800h, where the board's two
// fonts are read), each of its rows two rows of the 8x16 glyph merged.
Bytes colour_characters(const host::FontChain& font) {
    Bytes rom = slice(monochrome_characters(font), 0, CHARACTERS * 16);
    for (int copy = 0; copy < 2; ++copy) {
        for (unsigned code = 0; code < CHARACTERS; ++code) {
            for (unsigned y = 0; y < 8; ++y) {
                rom.push_back(static_cast<uint8_t>(glyph_row(font, code, 2 * y) |
                                                   glyph_row(font, code, 2 * y + 1)));
            }
        }
    }
    return rom;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_rom_files BIOS.BIN ROMPATH [FONT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const Bytes bios{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bios.size() != BIOS_SIZE) {
        std::fprintf(stderr, "make_rom_files: %s has %zu bytes, not the BIOS's %zu\n", argv[1],
                     bios.size(), BIOS_SIZE);
        return 1;
    }
    std::string error;
    const std::optional<host::FontChain> font =
        host::load_screen_fonts(argc == 4 ? argv[3] : "", error);
    if (!font || font->width() != 8 || font->height() != 16) {
        std::fprintf(stderr, "make_rom_files: no 8x16 console font: %s\n", error.c_str());
        return 1;
    }
    const fs::path roms = argv[2];
    std::error_code made;
    fs::create_directories(roms / "epc", made);
    fs::create_directories(roms / "ibm5160", made);

    // epc, BIOS set p860110: F000:C000 and F000:E000 hold the BIOS, F000:A000
    // is a spare socket; the older set's single ROM is not used.
    const Bytes low = slice(bios, 0, 0x2000);
    const Bytes high = slice(bios, 0x2000, 0x2000);
    // ibm5160: U18 is F000:8000-FFFF (the BIOS in its top half), U19 the
    // BASIC sockets below; every BIOS set gets the same pair.
    Bytes u18 = filled(0x4000);
    u18.insert(u18.end(), bios.begin(), bios.end());

    const std::vector<std::pair<fs::path, Bytes>> files = {
        {"epc/epcbios3.bin", low},
        {"epc/epcbios1.bin", high},
        {"epc/epcbios2.bin", filled(0x2000)},
        {"epc/ericsson_8088.bin", filled(0x2000)},
        {"epc/sgtpepper-1.2.bin", keyboard_controller_stub(0x800)},
        {"epc/8363_65_14_80_cg_50821_a64.bin", monochrome_characters(*font)},
        {"ibm5160/5000026.u18", u18},
        {"ibm5160/1501512.u18", u18},
        {"ibm5160/62x0851.u18", u18},
        {"ibm5160/62x0890.u18", u18},
        {"ibm5160/5150_or_5160_27256_32kb.bin", u18},
        {"ibm5160/5000027.u19", filled(0x8000)},
        {"ibm5160/62x0854.u19", filled(0x8000)},
        {"ibm5160/68x4370.u19", filled(0x8000)},
        {"ibm5160/5788005.u33", colour_characters(*font)},
        {"ibm5160/wdbios.rom", filled(0x2000)},
        {"ibm5160/4584751.m1", keyboard_controller_stub(0x400)},
    };
    for (const auto& [name, bytes] : files) {
        if (!write(roms / name, bytes)) {
            return 1;
        }
    }
    return 0;
}
