// The judge of a random C++ function whose translation disagrees with the
// host's build: the same MSP430 code is run on mspdebug's simulator, an
// MSP430 model written elsewhere. Where the model gives what the translation
// gives, clang's MSP430 code is what is wrong; where it does not, the
// translation is.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>

#include "x86_runner.h"

enum class Verdict {
    clangs,  // the MSP430 model agrees with the translation, not with the host
    ours,    // the translation disagrees with the MSP430 model, or the model could not say
};

struct Judgement {
    Verdict verdict = Verdict::ours;
    std::string detail;  // what the model gave, or why it gave nothing
};

class Msp430Judge {
  public:
    // Files go to `work`; a function may run `steps` MSP430 instructions.
    explicit Msp430Judge(std::string work, uint64_t steps = 1'000'000)
        : work_(std::move(work)), steps_(steps) {}

    // `name`, a function of the MSP430 assembly in `assembly` (a file), called
    // with `args`, gave `translated` on the 8086 (`kept`: with the registers
    // it must keep) and `host` on this machine.
    Judgement judge(const std::string& assembly, const std::string& name,
                    const Msp430Registers& args, uint16_t translated, bool kept, uint16_t host);

  private:
    bool prepare(std::string& error);

    std::string work_;
    uint64_t steps_;
    std::string helpers_;    // the helper objects, once built
    std::string assembled_;  // the last assembly file assembled, and its object
    std::string object_;
};
