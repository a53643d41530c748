// The result file of a DOS-side test program: made in the current folder and
// written through DOS, then closed as the program ends, with return code 0
// when every write went in whole and 1 when one did not.
#pragma once

#include <stdint.h>

// Makes `name`, or ends the program with return code 1 when it cannot.
void open_result_file(const char* name);
void write_result(const char* data, uint16_t length);
[[noreturn]] void close_result_file_and_exit();
