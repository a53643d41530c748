// The coprocessor models the board can be fitted with, beyond the software x87.
#pragma once

#include <memory>

#include "sim/machine.h"

namespace sim {

// The host's own x87, on x86 hosts only; nullptr elsewhere.
std::unique_ptr<Coprocessor> make_native_coprocessor();
bool native_coprocessor_available();

// An empty socket: every instruction does nothing and stores nothing.
std::unique_ptr<Coprocessor> make_absent_coprocessor();

enum class Fault : uint8_t {
    DivideUlp,     // 1.0 / 24.0 one unit in the last place too large
    MultiplyInf,   // 6 * 120 gives +infinity
    MultiplyNan,   // 7 * 720 gives a quiet NaN
    MultiplyHuge,  // 8 * 5040 gives 4.0e12
};
// A software x87 that fails on one pair of operands, as defective parts do.
std::unique_ptr<Coprocessor> make_faulty_coprocessor(Fault fault);

}  // namespace sim
