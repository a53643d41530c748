#include "sim/program_image.h"

#include <cstring>
#include <vector>

// The linker defines these around the program's renamed .data and .bss
// sections. Weak, so that the library also links without the program.
extern "C" {
extern char __start_coptest_data[] __attribute__((weak));
extern char __stop_coptest_data[] __attribute__((weak));
extern char __start_coptest_bss[] __attribute__((weak));
extern char __stop_coptest_bss[] __attribute__((weak));
}

namespace sim {

namespace {

std::vector<char>& data_image() {
    static std::vector<char> image;
    return image;
}
bool& taken() {
    static bool value = false;
    return value;
}

void take_image() {
    if (taken()) {
        return;
    }
    taken() = true;
    const size_t size = program_data_size();
    if (size != 0) {
        data_image().assign(__start_coptest_data, __start_coptest_data + size);
    }
}

// As early as the host program starts, before anything can have changed the data.
__attribute__((constructor(101))) void take_image_at_start() {
    take_image();
}

}  // namespace

size_t program_data_size() {
    if (__start_coptest_data == nullptr || __stop_coptest_data == nullptr) {
        return 0;
    }
    return static_cast<size_t>(__stop_coptest_data - __start_coptest_data);
}

size_t program_bss_size() {
    if (__start_coptest_bss == nullptr || __stop_coptest_bss == nullptr) {
        return 0;
    }
    return static_cast<size_t>(__stop_coptest_bss - __start_coptest_bss);
}

void reload_program_image() {
    take_image();
    if (!data_image().empty()) {
        std::memcpy(__start_coptest_data, data_image().data(), data_image().size());
    }
    const size_t bss = program_bss_size();
    if (bss != 0) {
        std::memset(__start_coptest_bss, 0, bss);
    }
}

}  // namespace sim
