// Runs a small MS-DOS executable on an emulated x86 processor in real mode
// (the Unicorn library), with just enough of DOS for a program that writes one
// file: create (3Ch), write (40h), close (3Eh), get PSP (51h, 62h) and
// terminate (4Ch). Any other interrupt ends the run with an error.
//
// The program is loaded as DOS loads an MZ image without relocations, CS:IP
// and SS:SP from the header, DS = ES = the PSP, except for where things lie.
// The emulator translates code a 4 KiB page at a time and throws a page's
// translation away at every write to that page, so neither the PSP (whose
// tail the programs here rewrite often) nor the stack and data (which begin
// where the code ends) may share a page with code: the PSP lies apart, and
// the image is placed so that its data segment starts on a page of its own.
// Each of the two made a run two to three times slower. Nothing in the
// programs looks for the PSP but through DOS.
//
// Every interrupt vector points at a stub "INT n; RETF 2", so that a program
// may issue INT n or call through the vector as a DOS handler expects to be
// called; the stub's INT is served here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unicorn_dos {

// An interrupt other than 21h that the program issued, with the registers
// its handler found.
struct Call {
    uint8_t vector = 0;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
};

struct Result {
    bool exited = false;       // the program ended with function 4Ch
    uint8_t return_code = 0;   // AL of function 4Ch
    std::string file_name;     // the file the program created
    std::string file;          // every byte it wrote there
    std::string error;         // why the run failed; empty when it did not
    std::vector<Call> others;  // with serve_others, in order
};

// `tail` is the command tail as DOS stores it, the leading space included.
// With `serve_others`, an interrupt other than 21h is noted in
// Result::others and answered with each of AX to BP inverted and the carry
// and interrupt flags set; without, it ends the run as an error.
Result run(const std::string& image, const std::string& tail, bool serve_others = false);

}  // namespace unicorn_dos
