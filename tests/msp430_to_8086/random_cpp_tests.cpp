// Random C++ functions through the whole chain of COPTEST.EXE: compiled by
// clang for the MSP430 with the project's flags, translated, run on Unicorn
// in 16-bit mode (8086 rules judged), and compared with the same source
// built for this machine. The functions are written so that their results do
// not depend on the width of int: every operation on 8- and 16-bit values
// is done in `unsigned` and truncated, signed values are compared or divided
// where no promotion can overflow, and 32-bit values are uint32_t.
//
// What this checks is the translation and the runtime; a fault of clang
// itself shows here as well: clang 14 at -Oz leaves out the zero-extension
// of one side of a select between two uint8_t (COPTEST_RANDOM_CPP_CLANG_FAULT=1
// makes such functions, and some of them then disagree with the host). That
// is why COPTEST.EXE is also compared with the system's own build on DOS.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>

#include "x86_runner.h"

namespace {

class Source {
  public:
    Source(uint32_t seed, bool with_clang_fault)
        : random_(seed), with_clang_fault_(with_clang_fault) {}

    std::string function(const std::string& name) {
        std::ostringstream out;
        out << "extern \"C\" uint16_t " << name << "(uint16_t a, uint16_t b, uint16_t c) {\n";
        out << "    uint16_t x = 0;\n    uint32_t w = 0x9E3779B9u;\n";
        out << "    x = " << u16(3) << ";\n";
        out << "    w = (uint32_t)" << u16(2) << " << 16 | " << u16(2) << ";\n";
        int statements = 2 + below(4);
        for (int i = 0; i < statements; ++i) {
            switch (below(5)) {
                case 0:
                    out << "    if (" << condition() << ") { x = " << u16(2)
                        << "; } else { x = " << u16(2) << "; }\n";
                    break;
                case 1:
                    out << "    for (uint16_t i = 0; i < (uint16_t)(" << u16(1)
                        << " & 7u); ++i) { x = (uint16_t)((unsigned)x * 3u + (unsigned)i); w += x; "
                           "}\n";
                    break;
                case 2:
                    out << "    w = " << u32(2) << ";\n";
                    break;
                case 3:
                    if (!with_clang_fault_) {
                        out << "    x = (uint16_t)(" << condition() << " ? " << u16(1) << " : "
                            << u16(1) << ");\n";
                        break;
                    }
                    out << "    { uint8_t p = (uint8_t)" << u16(1) << ", q = (uint8_t)" << u16(1)
                        << "; x = (uint16_t)(" << condition() << " ? p : q); }\n";
                    break;
                default:
                    out << "    x = " << u16(3) << ";\n";
            }
        }
        out << "    return (uint16_t)((unsigned)x ^ (unsigned)(w >> " << below(17)
            << ") ^ (unsigned)w);\n}\n";
        return out.str();
    }

  private:
    int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    std::string leaf() {
        static const char* const NAMES[] = {"a", "b", "c", "x"};
        if (below(4) == 0) {
            return "(uint16_t)" + std::to_string(random_() % 65536) + "u";
        }
        return NAMES[below(4)];
    }

    // A uint16_t expression.
    std::string u16(int depth) {
        if (depth <= 0 || below(4) == 0) {
            return leaf();
        }
        std::string l = u16(depth - 1), r = u16(depth - 1);
        std::string ul = "(unsigned)" + l, ur = "(unsigned)" + r;
        switch (below(14)) {
            case 0:
                return "(uint16_t)(" + ul + " + " + ur + ")";
            case 1:
                return "(uint16_t)(" + ul + " - " + ur + ")";
            case 2:
                return "(uint16_t)(" + ul + " * " + ur + ")";
            case 3:
                return "(uint16_t)(" + ul + " & " + ur + ")";
            case 4:
                return "(uint16_t)(" + ul + " | " + ur + ")";
            case 5:
                return "(uint16_t)(" + ul + " ^ " + ur + ")";
            case 6:
                return "(uint16_t)(" + ul + " << (" + ur + " & 15u))";
            case 7:
                return "(uint16_t)(" + ul + " >> (" + ur + " & 15u))";
            case 8:
                return "(uint16_t)(" + r + " ? " + ul + " / " + ur + " : 7u)";
            case 9:
                return "(uint16_t)(" + r + " ? " + ul + " % " + ur + " : 9u)";
            case 10:
                // Signed division where neither a zero divisor nor -32768 / -1 is.
                return "(uint16_t)((int16_t)" + r + " != 0 && !((int16_t)" + l +
                       " == -32768 && (int16_t)" + r + " == -1) ? (int16_t)((int16_t)" + l +
                       " / (int16_t)" + r + ") : (int16_t)5)";
            case 11:
                return "(uint16_t)(" + condition() + " ? " + l + " : " + r + ")";
            case 12:
                return "(uint16_t)(int16_t)(int8_t)" + l;
            default:
                return "(uint16_t)(uint8_t)(" + ul + " + " + ur + ")";
        }
    }

    std::string u32(int depth) {
        std::string l = "(uint32_t)" + u16(depth), r = "w";
        switch (below(6)) {
            case 0:
                return "(" + l + " * " + r + ")";
            case 1:
                return "(" + r + " << (" + l + " & 31u))";
            case 2:
                return "(" + r + " >> (" + l + " & 31u))";
            case 3:
                return "(uint32_t)((int32_t)" + r + " >> (" + l + " & 31u))";
            case 4:
                return "(" + l + " ? " + r + " / " + l + " : 3u)";
            default:
                return "(" + r + " + " + l + " - (" + r + " ^ " + l + "))";
        }
    }

    std::string condition() {
        std::string l = u16(1), r = u16(1);
        switch (below(6)) {
            case 0:
                return l + " < " + r;
            case 1:
                return l + " == " + r;
            case 2:
                return "(int16_t)" + l + " < (int16_t)" + r;
            case 3:
                return "(int16_t)" + l + " >= (int16_t)" + r;
            case 4:
                return "(uint8_t)" + l + " > (uint8_t)" + r;
            default:
                return "w > (uint32_t)" + l + " * 3u";
        }
    }

    std::mt19937 random_;
    bool with_clang_fault_;
};

std::string source_of(const std::string& text, const std::string& name) {
    size_t at = text.find(" " + name + "(");
    size_t begin = text.rfind("extern", at);
    size_t end = text.find("\n}\n", at);
    return text.substr(begin, end + 3 - begin);
}

// One program of `count` functions: compiled both ways, run and compared.
void run_batch(Source& source, int batch, int count, std::mt19937& random, long& runs,
               long& mismatches) {
    std::string text = "#include <stdint.h>\n";
    for (int i = 0; i < count; ++i) {
        text += source.function("cf" + std::to_string(i));
    }
    const std::string stem = std::string(TEST_WORK) + "/random_cpp" + std::to_string(batch);
    std::string out;
    run_command("mkdir -p " TEST_WORK, out);
    std::ofstream(stem + ".cpp") << text;
    ASSERT_TRUE(run_command(std::string(TEST_MSP430_CLANG) + " " + TEST_MSP430_FLAGS + " -S -o " +
                                stem + ".msp430.s " + stem + ".cpp",
                            out))
        << out;
    ASSERT_TRUE(run_command(
        std::string(TEST_CXX) + " -O1 -shared -fPIC -o " + stem + ".so " + stem + ".cpp", out))
        << out;
    std::ifstream in(stem + ".msp430.s");
    std::stringstream assembly;
    assembly << in.rdbuf();
    TranslatedProgram program;
    ASSERT_TRUE(program.build(assembly.str(), "random_cpp" + std::to_string(batch)))
        << program.error();
    void* host = dlopen((stem + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host, nullptr) << dlerror();
    for (int i = 0; i < count; ++i) {
        std::string name = "cf" + std::to_string(i);
        auto f =
            reinterpret_cast<uint16_t (*)(uint16_t, uint16_t, uint16_t)>(dlsym(host, name.c_str()));
        ASSERT_NE(f, nullptr) << name;
        for (int input = 0; input < 20; ++input) {
            static const uint16_t EDGES[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF};
            auto value = [&] {
                return random() % 3 == 0 ? EDGES[random() % 8] : static_cast<uint16_t>(random());
            };
            Msp430Registers args{value(), value(), value(), 0};
            bool kept = false;
            Msp430Registers got = program.call(name, args, &kept);
            uint16_t want = f(args.r12, args.r13, args.r14);
            ++runs;
            if (got.r12 != want || !kept) {
                ++mismatches;
                ADD_FAILURE() << name << "(" << args.r12 << ", " << args.r13 << ", " << args.r14
                              << ") of " << stem << ".cpp gives " << got.r12 << " translated, "
                              << want << " on the host"
                              << (kept ? ""
                                       : " (registers not kept, or " +
                                             program.only_on_later_processors() + ")")
                              << "\n"
                              << source_of(text, name);
                break;
            }
        }
    }
    dlclose(host);
}

TEST(RandomCpp, ClangTranslatedAgreesWithTheHostBuild) {
    const char* seed_text = getenv("COPTEST_RANDOM_SEED");
    uint32_t seed =
        seed_text && *seed_text ? static_cast<uint32_t>(strtoul(seed_text, nullptr, 0)) : 2026;
    const char* count_text = getenv("COPTEST_RANDOM_CPP_FUNCTIONS");
    int count = count_text && *count_text ? atoi(count_text) : 100;
    std::cout << "random C++ functions: seed " << seed << "\n";
    // A select between two uint8_t into a wider value is what clang 14
    // miscompiles at -Oz (the zero-extension of one side is left out); such
    // functions are made only when asked for, to show that fault.
    const char* fault_text = getenv("COPTEST_RANDOM_CPP_CLANG_FAULT");
    Source source(seed, fault_text && *fault_text == '1');
    std::mt19937 random(seed);
    long runs = 0, mismatches = 0;
    constexpr int BATCH = 50;  // a program stays within its 64 KiB segment
    for (int batch = 0; batch * BATCH < count; ++batch) {
        run_batch(source, batch, std::min(BATCH, count - batch * BATCH), random, runs, mismatches);
    }
    std::cout << "random C++ functions: " << count << " functions, " << runs << " runs, "
              << mismatches << " mismatches\n";
}

}  // namespace
