// Boots a floppy image on QEMU (qemu-system-i386, an ISA PC with SeaBIOS),
// headless, and watches it through QEMU's monitor: the text page read with
// pmemsave while the machine is stopped, keys pressed with send-key. QEMU's
// clock is the host's while the machine runs, so the emulated time is the
// time it ran.
//
// QEMU's coprocessor cannot be taken away: -cpu 486,-fpu clears only the
// CPUID flag, and FNINIT and FNSTCW still answer (control word 037Fh).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "emulators/booted/booted_run.h"

namespace qemu {

enum class Cpu { I486, Pentium };

// QEMU's name of the processor ("486", "pentium").
std::string cpu_name(Cpu cpu);

struct Bench {
    std::filesystem::path qemu = "qemu-system-i386";
    std::filesystem::path image;                   // drive A:, booted
    std::optional<std::filesystem::path> drive_b;  // another floppy in drive B:
    Cpu cpu = Cpu::I486;
    // Emptied and used for the run; its name must fit a unix socket's.
    std::filesystem::path folder;
    std::chrono::seconds wall_limit{60};
};

// Neither image is written: QEMU keeps what the machine writes to a disk in
// a temporary file of its own.
booted::Result run_image(const Bench& bench, const booted::Watch& watch,
                         const booted::Scenario& scenario);

}  // namespace qemu
