// Boots a floppy image on Bochs (its own BIOS and the LGPL VGA BIOS, the
// lowest processor model of Debian's build that has a coprocessor: the
// Pentium), headless, and watches it through Bochs's debugger on its
// standard input and output: the machine is stepped a slice at a time (s N),
// a breakpoint stops it at each call of the video service once the program
// runs, so that the screen a mode set is about to clear is seen; writemem
// saves its memory, setpmem puts keys into the BIOS's keyboard buffer as the
// keyboard interrupt would, and ptime gives its emulated time. Stepped, a run
// is the same every time.
//
// Bochs draws through its RFB (VNC) server, which waits for no client: its
// build has no display library that needs neither a terminal nor X.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "emulators/booted/booted_run.h"

namespace bochs {

// Instructions a second of emulated time: Bochs's clock counts instructions
// (clock: sync=none), so the time an operator would wait comes from them.
constexpr unsigned INSTRUCTIONS_PER_SECOND = 10'000'000;

struct Bench {
    std::filesystem::path bochs = "bochs-bin";
    std::filesystem::path share = "/usr/share/bochs";  // BIOS-bochs-latest, VGABIOS-lgpl-latest
    std::filesystem::path image;                       // drive A:, booted
    std::optional<std::filesystem::path> drive_b;      // another floppy in drive B:
    std::filesystem::path folder;                      // emptied and used for the run
    std::chrono::seconds wall_limit{60};
};

// The configuration Bochs reads (bochsrc) for `bench`, with the images as
// copied into the folder.
std::string configuration(const Bench& bench);

// The images are copied into the folder first: Bochs writes to its disks.
booted::Result run_image(const Bench& bench, const booted::Watch& watch,
                         const booted::Scenario& scenario);

// What of Bochs's files is not there, one item a line; empty when nothing is.
std::string missing(const Bench& bench);

}  // namespace bochs
