// The coprocessor of the simulated PC: the instructions by their names in the
// trace, the interface every model answers (one method an instruction of
// pc/x87_operations.h, memory operands the program's own variables), and the
// models there are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/x87_operations.h"

// The declaration of an operation as a method that overrides the interface's:
// a model declares them all by COPTEST_X87_OPERATIONS(COPTEST_X87_OVERRIDE).
#define COPTEST_X87_OVERRIDE(function, OPERATION, waits, parameters, arguments) \
    void function parameters override;

namespace sim {

// The instructions by the names the trace gives them.
enum class FpuOp : uint8_t {
#define COPTEST_X87_ENUMERATOR(function, OPERATION, waits, parameters, arguments) OPERATION,
    COPTEST_X87_OPERATIONS(COPTEST_X87_ENUMERATOR)
#undef COPTEST_X87_ENUMERATOR
};
const char* fpu_op_name(FpuOp op);

// A coprocessor model. Memory operands are the program's own variables.
class Coprocessor {
  public:
    virtual ~Coprocessor() = default;
#define COPTEST_X87_PURE_VIRTUAL(function, OPERATION, waits, parameters, arguments) \
    virtual void function parameters = 0;
    COPTEST_X87_OPERATIONS(COPTEST_X87_PURE_VIRTUAL)
#undef COPTEST_X87_PURE_VIRTUAL
    // The 94-byte image FNSAVE would write now, without changing the state.
    virtual std::vector<uint8_t> state_image() = 0;
};

struct FpuModelInfo {
    std::string name;         // "native", "soft", "absent", "odd-control-word", fault models
    std::string description;  // one line for --help and --list-fpus
};

const std::vector<FpuModelInfo>& fpu_models();  // only those this host can run
std::string default_fpu_model();                // "native" on x86 hosts, else "soft"
std::unique_ptr<Coprocessor> make_coprocessor(std::string_view name);  // nullptr if unknown

// A coprocessor that passes every instruction on to another model, for one
// that watches the instructions (the run record's recorder) to override only
// those it notes.
class ForwardingCoprocessor : public Coprocessor {
  public:
    explicit ForwardingCoprocessor(std::unique_ptr<Coprocessor> model) : model_(std::move(model)) {}

#define COPTEST_X87_FORWARD(function, OPERATION, waits, parameters, arguments) \
    void function parameters override {                                        \
        model_->function arguments;                                            \
    }
    COPTEST_X87_OPERATIONS(COPTEST_X87_FORWARD)
#undef COPTEST_X87_FORWARD
    std::vector<uint8_t> state_image() override {
        return model_->state_image();
    }

  private:
    std::unique_ptr<Coprocessor> model_;
};

}  // namespace sim
