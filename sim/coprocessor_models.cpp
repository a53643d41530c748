#include "sim/coprocessor_models.h"

#include <limits>

#include "sim/soft_coprocessor.h"

namespace sim {

namespace {

// Takes an instruction's operands and does nothing with them.
template <class... Operands>
void ignore(Operands...) {}

class AbsentCoprocessor final : public Coprocessor {
  public:
#define COPTEST_X87_NOTHING(function, OPERATION, waits, parameters, arguments) \
    void function parameters override {                                        \
        ignore arguments;                                                      \
    }
    COPTEST_X87_OPERATIONS(COPTEST_X87_NOTHING)
#undef COPTEST_X87_NOTHING
    // Nothing answers, so there is no image: empty.
    std::vector<uint8_t> state_image() override {
        return {};
    }
};

bool operands_are(double a, double b, double x, double y) {
    return (a == x && b == y) || (a == y && b == x);
}

class FaultyCoprocessor final : public SoftCoprocessor {
  public:
    explicit FaultyCoprocessor(Fault fault) : fault_(fault) {}

  protected:
    // A wrong result raises no exception flags.
    soft_float::Double multiply(double a, double b) override {
        if (fault_ == Fault::MultiplyInf && operands_are(a, b, 6, 120)) {
            return {std::numeric_limits<double>::infinity(), 0};
        }
        if (fault_ == Fault::MultiplyNan && operands_are(a, b, 7, 720)) {
            return {std::numeric_limits<double>::quiet_NaN(), 0};
        }
        if (fault_ == Fault::MultiplyHuge && operands_are(a, b, 8, 5040)) {
            return {4.0e12, 0};
        }
        return SoftCoprocessor::multiply(a, b);
    }
    soft_float::Double divide(double a, double b) override {
        if (fault_ == Fault::DivideUlp && a == 1.0 && b == 24.0) {
            const float right = static_cast<float>(1.0 / 24.0);
            const uint32_t one_ulp_up = soft_float::bits_of(right) + 1;
            return {static_cast<double>(soft_float::float_from_bits(one_ulp_up)), 0};
        }
        return SoftCoprocessor::divide(a, b);
    }

  private:
    Fault fault_;
};

struct ModelEntry {
    const char* name;
    const char* description;
};

constexpr ModelEntry MODELS[] = {
    {"native", "the host's own x87, instruction by instruction"},
    {"soft", "a software x87 with correct IEEE results"},
    {"absent", "no coprocessor: nothing answers, nothing is stored"},
    {"odd-control-word", "answers, but FNINIT leaves control word 027Fh instead of 037Fh"},
    {"div-ulp", "1.0 / 24.0 comes out one unit in the last place too large"},
    {"mul-inf", "the product of 6 and 120 comes out as +infinity"},
    {"mul-nan", "the product of 7 and 720 comes out as a quiet NaN"},
    {"mul-huge", "the product of 8 and 5040 comes out as 4.0e12"},
};

}  // namespace

std::unique_ptr<Coprocessor> make_absent_coprocessor() {
    return std::make_unique<AbsentCoprocessor>();
}

std::unique_ptr<Coprocessor> make_faulty_coprocessor(Fault fault) {
    return std::make_unique<FaultyCoprocessor>(fault);
}

const std::vector<FpuModelInfo>& fpu_models() {
    static const std::vector<FpuModelInfo> models = [] {
        std::vector<FpuModelInfo> list;
        for (const ModelEntry& entry : MODELS) {
            if (std::string_view(entry.name) == "native" && !native_coprocessor_available()) {
                continue;
            }
            list.push_back(FpuModelInfo{entry.name, entry.description});
        }
        return list;
    }();
    return models;
}

std::string default_fpu_model() {
    return native_coprocessor_available() ? "native" : "soft";
}

std::unique_ptr<Coprocessor> make_coprocessor(std::string_view name) {
    if (name == "native") {
        return make_native_coprocessor();
    }
    if (name == "soft") {
        return std::make_unique<SoftCoprocessor>();
    }
    if (name == "absent") {
        return make_absent_coprocessor();
    }
    if (name == "odd-control-word") {
        return std::make_unique<SoftCoprocessor>(0x027F);
    }
    if (name == "div-ulp") {
        return make_faulty_coprocessor(Fault::DivideUlp);
    }
    if (name == "mul-inf") {
        return make_faulty_coprocessor(Fault::MultiplyInf);
    }
    if (name == "mul-nan") {
        return make_faulty_coprocessor(Fault::MultiplyNan);
    }
    if (name == "mul-huge") {
        return make_faulty_coprocessor(Fault::MultiplyHuge);
    }
    return nullptr;
}

const char* fpu_op_name(FpuOp op) {
    switch (op) {
#define COPTEST_X87_NAME(function, OPERATION, waits, parameters, arguments) \
    case FpuOp::OPERATION:                                                  \
        return #OPERATION;
        COPTEST_X87_OPERATIONS(COPTEST_X87_NAME)
#undef COPTEST_X87_NAME
    }
    return "?";
}

}  // namespace sim
