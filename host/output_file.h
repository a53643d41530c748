// Output files that are either complete or not there: each is written to a
// temporary file beside its final name and renamed into place only when all
// of it is written. A write that fails part way (a full disk, a file size
// limit) leaves whatever file had the name before untouched.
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

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    int errno_ = 0;
};

// A whole file at once, through OutputFile.
bool write_file_atomically(const std::string& path, const std::string& contents,
                           std::string& error);

}  // namespace host
