/*
 * Turns the size fields of an MZ header into byte counts and tests them one after another,
 * returning the first mismatch as text. The file version only reads the leading bytes and the
 * length, then hands both to the header version. The order of the tests matters, since later sums
 * and subtractions rely on limits that earlier tests have set.
 */
#include "host/runs/dos_executable.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host {

namespace {

constexpr std::size_t HEADER_FIELDS = 28;  // the fixed part of an MZ header
constexpr std::uint64_t PC_MEMORY = 640 * 1024;

// Little-endian. The casts to uint8_t keep a byte of 80h or more from being sign-extended where
// char is signed. The caller makes sure that offset + 1 lies inside `header`.
std::uint64_t word_at(const std::string& header, std::size_t offset) {
    return static_cast<std::uint8_t>(header[offset]) |
           static_cast<std::uint64_t>(static_cast<std::uint8_t>(header[offset + 1])) << 8;
}

std::string bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::optional<std::string> dos_executable_problem(const std::string& header,
                                                  std::uint64_t file_size) {
    if (header.size() < 2 || header[0] != 'M' || header[1] != 'Z') {
        return "no MZ header";
    }
    if (header.size() < HEADER_FIELDS || file_size < HEADER_FIELDS) {
        return "its MZ header is cut short (" + bytes(file_size) + ", " +
               std::to_string(HEADER_FIELDS) + " at least)";
    }
    const std::uint64_t last_page = word_at(header, 2), pages = word_at(header, 4),
                        relocations = word_at(header, 6), header_paragraphs = word_at(header, 8),
                        minimum_paragraphs = word_at(header, 10), ip = word_at(header, 20),
                        cs = word_at(header, 22), table = word_at(header, 24);
    if (last_page > 512) {
        return "its header gives " + bytes(last_page) + " in its last page, of 512";
    }
    // A last page of 0 means a full one: 3 pages with 100 bytes in the last give 1536 - 412 =
    // 1124. With no pages this can wrap below zero, so `pages` is tested before `image` is used.
    const std::uint64_t image = pages * 512 - (last_page == 0 ? 0 : 512 - last_page);
    if (pages == 0) {
        return "its header gives an image of no pages";
    }
    if (image > file_size) {
        return "its header gives an image of " + bytes(image) + ", but the file holds " +
               bytes(file_size);
    }
    const std::uint64_t header_size = header_paragraphs * 16;
    if (header_size < HEADER_FIELDS || header_size > image) {
        return "its header gives itself " + bytes(header_size) + ", which is " +
               (header_size < HEADER_FIELDS ? "less than its own fields"
                                            : "more than the image of " + bytes(image));
    }
    // An entry takes 4 bytes. Without relocations the table's offset is not looked at.
    if (relocations > 0 && (table < HEADER_FIELDS || table + 4 * relocations > header_size)) {
        return "its relocation table (" + std::to_string(relocations) + " entries at offset " +
               std::to_string(table) + ") lies outside its header of " + bytes(header_size);
    }
    // Cannot wrap, as the header was found to be no larger than the image.
    const std::uint64_t program = image - header_size;
    if (program + minimum_paragraphs * 16 > PC_MEMORY) {
        return "it needs " + bytes(program + minimum_paragraphs * 16) +
               " (its program and the memory its header asks for), more than a PC's 640 KiB";
    }
    // The entry point counts from the end of the header, in 16-byte paragraphs plus `ip`. An empty
    // program fails here even at 0:0.
    if (cs * 16 + ip >= program) {
        return "its entry point (offset " + std::to_string(cs * 16 + ip) +
               ") lies outside its program of " + bytes(program);
    }
    return std::nullopt;
}

std::optional<std::string> dos_executable_file_problem(const std::string& path) {
    std::error_code code;
    const std::uint64_t size = std::filesystem::file_size(path, code);
    std::ifstream in(path, std::ios::binary);
    if (code || !in) {
        return std::string("cannot read it: ") + (code ? code.message() : std::strerror(errno));
    }
    std::string header(HEADER_FIELDS, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    // A short file leaves fewer bytes than asked for; cutting the padding lets the length tests
    // see what was really read.
    header.resize(static_cast<std::size_t>(in.gcount()));
    return dos_executable_problem(header, size);
}

}  // namespace host
