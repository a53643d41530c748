// Output files that are either complete or not there: each is written to a
// temporary file in the folder of its final name (unnamed, where the file
// system allows, so that a run killed by SIGKILL leaves nothing) and renamed
// into place only when all of it is written, in that folder wherever it has
// been moved meanwhile. A write that fails part way (a full disk, a file size
// limit) leaves whatever file had the name before untouched.
//
// Only a regular file, or nothing, is ever replaced so. A symbolic link is
// followed to the file it names, which is the one written (the link stays);
// a file replaced keeps its mode and, where the system lets it, its owner. A
// character device or a FIFO is written directly, as is standard output
// for the name "-": those cannot be put in place whole.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // abandons a file that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `path`; false with the system's
    // reason in `error`.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    // False when written directly (a device, a FIFO, standard output): such
    // a file cannot be written at an offset.
    bool seekable() const { return !direct_; }

    // Appends `size` bytes. After the first failure nothing more is written
    // and commit fails with that failure's reason.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Overwrites bytes already written (a header that gives the length).
    bool write_at(long offset, const void* data, std::size_t size);
    bool failed() const { return errno_ != 0; }

    // Flushes, syncs and renames the file into place; on any failure the
    // temporary file is removed and `error` says why.
    bool commit(std::string& error);
    // Removes the temporary file; the old file keeps its name.
    void abandon();

  private:
    void fail(int error_number);

    bool open_directly(const std::string& target, bool truncate, std::string& error);
    // The file being written, in the folder: unnamed where the file system
    // has such files, else under a temporary name. -1 with errno set.
    int make_temporary();
    // Gives an unnamed file its temporary name, for the rename.
    bool name_temporary();
    void forget_temporary();  // removes it too, and lets the folder go

    std::string path_;
    int folder_ = -1;        // where the file goes, by descriptor
    std::string name_;       // its name there, the links followed
    std::string temporary_;  // the temporary file's name there, once it has one
    bool direct_ = false;
    std::FILE* file_ = nullptr;
    int errno_ = 0;
};

// Whether an output named `path` goes to standard output: "-", or a name
// such as /dev/stdout that leads to the program's standard output.
bool is_standard_output_name(const std::string& path);

// What `path` names once every symbolic link on the way is followed, even a
// link to a file that does not exist yet; the path itself when it is no link.
// A descriptor's link (/proc/PID/fd/N, where /dev/stdout and /dev/fd/N lead)
// is not followed: only the kernel can.
std::string followed_links(const std::string& path);

// Whether `path` is such a descriptor's link.
bool is_descriptor_link(const std::string& path);

// A whole file at once, through OutputFile.
bool write_file_atomically(const std::string& path, const std::string& contents,
                           std::string& error);

}  // namespace host
