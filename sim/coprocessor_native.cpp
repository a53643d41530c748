// The host's x87 running the program's coprocessor instructions. Between two
// instructions the model's state lives in a save image, not in the host's
// registers: every instruction is FRSTOR, the instruction, FNSAVE, so the host
// x87 is always left initialised and empty, as the host's own code expects.
#include <cstring>

#include "pc/x87_asm.h"
#include "sim/coprocessor_models.h"

namespace sim {

#if defined(COPTEST_HAVE_X87_ASM)

namespace {

constexpr uint16_t UNMASKABLE_FLAGS = 0x003F;
constexpr uint16_t PENDING_BITS = 0x80FF;  // exception flags, stack fault, error summary, busy

class NativeCoprocessor final : public Coprocessor {
  public:
    NativeCoprocessor() {
        pc::x87_asm::fninit();
        pc::x87_asm::fnsave(state_);
    }

#define COPTEST_X87_RUN(function, OPERATION, waits, parameters, arguments) \
    void function parameters override {                                    \
        run(waits, [&] { pc::x87_asm::function arguments; });              \
    }
    COPTEST_X87_OPERATIONS(COPTEST_X87_RUN)
#undef COPTEST_X87_RUN

    // In the host's mode the 16-bit image carries selectors where real mode
    // has the high address bits; the rest is the same layout.
    std::vector<uint8_t> state_image() override {
        return std::vector<uint8_t>(state_, state_ + sizeof state_);
    }

  private:
    template <class Instruction>
    void run(bool waits, Instruction instruction) {
        if (waits) {
            drop_pending_exception();
        }
        pc::x87_asm::frstor(state_);
        instruction();
        pc::x87_asm::fnsave(state_);
    }

    // A waiting instruction after an unmasked exception would trap in the
    // host. The board does not wire the coprocessor's error line to anything,
    // so the exception is dropped instead.
    void drop_pending_exception() {
        const uint16_t control = static_cast<uint16_t>(state_[0] | (state_[1] << 8));
        uint16_t status = static_cast<uint16_t>(state_[2] | (state_[3] << 8));
        if ((status & ~control & UNMASKABLE_FLAGS) == 0) {
            return;
        }
        status = static_cast<uint16_t>(status & ~PENDING_BITS);
        state_[2] = static_cast<uint8_t>(status);
        state_[3] = static_cast<uint8_t>(status >> 8);
    }

    alignas(16) uint8_t state_[94] = {};
};

}  // namespace

std::unique_ptr<Coprocessor> make_native_coprocessor() {
    return std::make_unique<NativeCoprocessor>();
}
bool native_coprocessor_available() {
    return true;
}

#else

std::unique_ptr<Coprocessor> make_native_coprocessor() {
    return nullptr;
}
bool native_coprocessor_available() {
    return false;
}

#endif

}  // namespace sim
