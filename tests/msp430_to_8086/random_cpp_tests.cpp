// Random C++ functions through the whole chain of COPTEST.EXE: compiled by
// clang for the MSP430 with the project's flags, translated, run on Unicorn
// in 16-bit mode (8086 rules judged), and compared with the same source
// built for this machine. The functions are written so that their results do
// not depend on the width of int: every operation on 8- and 16-bit values
// is done in `unsigned` and truncated, signed values are compared or divided
// where no promotion can overflow, and 32-bit values are uint32_t.
//
// What this checks is the translation and the runtime; a fault of clang
// itself shows here as well (clang 14 at -Oz leaves out the zero-extension
// of one side of a select between two uint8_t, which
// COPTEST_RANDOM_CPP_CLANG_FAULT=1 makes, and takes the remainder of a whole
// 16-bit sum where its low byte is asked for). So a function that disagrees
// is judged on mspdebug's MSP430 simulator (msp430_judge.h): where it gives
// what the translation gives, the fault is clang's, counted and kept, not a
// failure; anything else fails. Faults of clang are why COPTEST.EXE is also
// compared with the system's own build on DOS.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>

#include "msp430_judge.h"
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

// A program of random functions, built for the MSP430 and translated, and
// for this machine; `tamper` may change the MSP430 assembly that is
// translated (not the one the judge runs), to plant a fault of the translator.
class Batch {
  public:
    explicit Batch(std::string stem) : stem_(std::move(stem)) {}
    ~Batch() {
        if (host_) {
            dlclose(host_);
        }
    }

    void build(const std::string& text, std::string (*tamper)(const std::string&) = nullptr) {
        std::string out;
        run_command("mkdir -p " TEST_WORK, out);
        std::ofstream(stem_ + ".cpp") << text;
        ASSERT_TRUE(run_command(std::string(TEST_MSP430_CLANG) + " " + TEST_MSP430_FLAGS +
                                    " -S -o " + stem_ + ".msp430.s " + stem_ + ".cpp",
                                out))
            << out;
        ASSERT_TRUE(run_command(
            std::string(TEST_CXX) + " -O1 -shared -fPIC -o " + stem_ + ".so " + stem_ + ".cpp",
            out))
            << out;
        std::ifstream in(stem_ + ".msp430.s");
        std::stringstream assembly;
        assembly << in.rdbuf();
        std::string translated = tamper ? tamper(assembly.str()) : assembly.str();
        ASSERT_TRUE(program_.build(translated, stem_.substr(stem_.rfind('/') + 1)))
            << program_.error();
        host_ = dlopen((stem_ + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(host_, nullptr) << dlerror();
    }

    struct Run {
        uint16_t translated = 0, host = 0;
        bool kept = false;
        bool agree() const { return translated == host && kept; }
    };

    Run run(const std::string& name, const Msp430Registers& args) {
        auto f = reinterpret_cast<uint16_t (*)(uint16_t, uint16_t, uint16_t)>(
            dlsym(host_, name.c_str()));
        Run r;
        if (!f) {
            ADD_FAILURE() << name << " is not in " << stem_ << ".so";
            return r;
        }
        r.translated = program_.call(name, args, &r.kept).r12;
        r.host = f(args.r12, args.r13, args.r14);
        return r;
    }

    Judgement judge(Msp430Judge& judge, const std::string& name, const Msp430Registers& args,
                    const Run& r) {
        return judge.judge(stem_ + ".msp430.s", name, args, r.translated, r.kept, r.host);
    }

    const std::string& stem() const { return stem_; }
    TranslatedProgram& program() { return program_; }

  private:
    std::string stem_;
    TranslatedProgram program_;
    void* host_ = nullptr;
};

struct Counts {
    long agree = 0, clangs = 0, ours = 0;
};

// One program of `count` functions: compiled both ways, run and compared; a
// function that disagrees is judged on the MSP430 simulator, and kept in
// TEST_WORK/clang_cases/ when the fault is clang's.
void run_batch(Source& source, uint32_t seed, int batch, int count, std::mt19937& random,
               Msp430Judge& judge, Counts& counts) {
    std::string text = "#include <stdint.h>\n";
    for (int i = 0; i < count; ++i) {
        text += source.function("cf" + std::to_string(i));
    }
    Batch built(std::string(TEST_WORK) + "/random_cpp" + std::to_string(batch));
    ASSERT_NO_FATAL_FAILURE(built.build(text));
    for (int i = 0; i < count; ++i) {
        std::string name = "cf" + std::to_string(i);
        for (int input = 0; input < 20; ++input) {
            static const uint16_t EDGES[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF};
            auto value = [&] {
                return random() % 3 == 0 ? EDGES[random() % 8] : static_cast<uint16_t>(random());
            };
            Msp430Registers args{value(), value(), value(), 0};
            Batch::Run r = built.run(name, args);
            if (r.agree()) {
                ++counts.agree;
                continue;
            }
            Judgement judged = built.judge(judge, name, args, r);
            std::ostringstream what;
            what << name << "(" << args.r12 << ", " << args.r13 << ", " << args.r14 << ") of "
                 << built.stem() << ".cpp (seed " << seed << ") gives " << r.translated
                 << " translated, " << r.host << " on the host"
                 << (r.kept ? ""
                            : " (registers not kept, or " +
                                  built.program().only_on_later_processors() + ")")
                 << "; " << judged.detail << "\n"
                 << source_of(text, name);
            if (judged.verdict == Verdict::clangs) {
                ++counts.clangs;
                std::string kept = std::string(TEST_WORK) + "/clang_cases/seed" +
                                   std::to_string(seed) + "_" + std::to_string(batch) + "_" + name +
                                   ".cpp";
                std::string out;
                run_command("mkdir -p " TEST_WORK "/clang_cases", out);
                std::ofstream(kept) << "// clang's MSP430 code is wrong here: " << what.str();
                std::cout << "random C++ functions: clang's fault, kept in " << kept << ": "
                          << what.str();
            } else {
                ++counts.ours;
                ADD_FAILURE() << what.str();
            }
            break;
        }
    }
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
    Msp430Judge judge(std::string(TEST_WORK) + "/random_cpp_judge");
    Counts counts;
    constexpr int BATCH = 50;  // a program stays within its 64 KiB segment
    for (int batch = 0; batch * BATCH < count; ++batch) {
        run_batch(source, seed, batch, std::min(BATCH, count - batch * BATCH), random, judge,
                  counts);
    }
    std::cout << "random C++ functions: " << count << " functions, "
              << counts.agree + counts.clangs + counts.ours << " runs: " << counts.agree
              << " agree, " << counts.clangs << " clang's fault, " << counts.ours << " ours\n";
}

// A function clang 14 builds wrongly for the MSP430 (random C++ seed 4242):
// it takes the remainder of the whole 16-bit sum c + a, not of its low byte.
// Here x / c == x, so x becomes (uint8_t)(60393 + 3946) % 104 = 83 % 104.
const char* const CLANG_REMAINDER_FAULT = R"(#include <stdint.h>
extern "C" uint16_t cf18(uint16_t a, uint16_t b, uint16_t c) {
    uint16_t x = 0;
    uint32_t w = 0x9E3779B9u;
    x = (uint16_t)((uint16_t)((unsigned)(uint16_t)(uint8_t)((unsigned)a + (unsigned)x) & (unsigned)(uint16_t)((unsigned)x ^ (unsigned)c)) ? (unsigned)(uint16_t)((uint16_t)(c ? (unsigned)x / (unsigned)c : 7u) == x ? (uint16_t)(uint8_t)((unsigned)c + (unsigned)a) : (uint16_t)((int16_t)b != 0 && !((int16_t)x == -32768 && (int16_t)b == -1) ? (int16_t)((int16_t)x / (int16_t)b) : (int16_t)5)) % (unsigned)(uint16_t)((unsigned)(uint16_t)(uint8_t)((unsigned)a + (unsigned)x) & (unsigned)(uint16_t)((unsigned)x ^ (unsigned)c)) : 9u);
    w = (uint32_t)(uint16_t)((unsigned)(uint16_t)((int16_t)c >= (int16_t)c ? b : x) << ((unsigned)a & 15u)) << 16 | (uint16_t)((unsigned)(uint16_t)((unsigned)b | (unsigned)b) - (unsigned)(uint16_t)((unsigned)a | (unsigned)a));
    for (uint16_t i = 0; i < (uint16_t)((uint16_t)((int16_t)(uint16_t)((unsigned)x + (unsigned)b) >= (int16_t)(uint16_t)((unsigned)(uint16_t)51458u | (unsigned)c) ? b : b) & 7u); ++i) { x = (uint16_t)((unsigned)x * 3u + (unsigned)i); w += x; }
    x = (uint16_t)((int16_t)(uint16_t)((unsigned)a * (unsigned)a) >= (int16_t)(uint16_t)(b ? (unsigned)b / (unsigned)b : 7u) ? c : (uint16_t)((unsigned)b & (unsigned)a));
    return (uint16_t)((unsigned)x ^ (unsigned)(w >> 11) ^ (unsigned)w);
}
)";

struct Judged {
    Batch::Run run;
    Judgement judgement;
};

// `name` of `text`, built (its translation tampered with by `tamper`), run
// both ways with `args` and judged on the simulator with at most `steps`.
void judge_call(const std::string& test, const char* text, const std::string& name,
                const Msp430Registers& args, Judged& judged,
                std::string (*tamper)(const std::string&) = nullptr, uint64_t steps = 1'000'000) {
    Batch built(std::string(TEST_WORK) + "/" + test);
    ASSERT_NO_FATAL_FAILURE(built.build(text, tamper));
    judged.run = built.run(name, args);
    Msp430Judge judge(std::string(TEST_WORK) + "/" + test + "_sim", steps);
    judged.judgement = built.judge(judge, name, args, judged.run);
}

TEST(Msp430Judge, ClassesClangsWrongMsp430CodeAsClangs) {
    Judged judged;
    ASSERT_NO_FATAL_FAILURE(judge_call("judge_clang_fault", CLANG_REMAINDER_FAULT, "cf18",
                                       {3946, 255, 60393, 0}, judged));
    EXPECT_EQ(judged.run.host, 39903);
    EXPECT_EQ(judged.run.translated, 52933);
    EXPECT_EQ(judged.judgement.verdict, Verdict::clangs) << judged.judgement.detail;
    EXPECT_EQ(judged.judgement.detail, "the MSP430 simulator gives 52933");
}

// A fault planted in what is translated (not in what the simulator runs):
// one more than the sum is returned.
std::string plant_increment(const std::string& assembly) {
    std::string planted = assembly;
    size_t ret = planted.find("\tret");
    EXPECT_NE(ret, std::string::npos) << assembly;
    return ret == std::string::npos ? planted : planted.insert(ret, "\tinc\tr12\n");
}

const char* const SUM = R"(#include <stdint.h>
extern "C" uint16_t sum(uint16_t a, uint16_t b, uint16_t) { return (uint16_t)((unsigned)a + b); }
)";

TEST(Msp430Judge, ClassesATranslatorFaultAsOurs) {
    Judged judged;
    ASSERT_NO_FATAL_FAILURE(
        judge_call("judge_planted", SUM, "sum", {1000, 234, 0, 0}, judged, plant_increment));
    ASSERT_EQ(judged.run.host, 1234);
    ASSERT_EQ(judged.run.translated, 1235);
    EXPECT_EQ(judged.judgement.verdict, Verdict::ours);
    EXPECT_EQ(judged.judgement.detail, "the MSP430 simulator gives 1234");
}

// Strict: where the simulator gives no result (here it may not step far
// enough to return), the disagreement is ours, not clang's.
TEST(Msp430Judge, ClassesAFunctionTheSimulatorDoesNotFinishAsOurs) {
    Judged judged;
    ASSERT_NO_FATAL_FAILURE(judge_call("judge_unfinished", CLANG_REMAINDER_FAULT, "cf18",
                                       {3946, 255, 60393, 0}, judged, nullptr, 3));
    EXPECT_EQ(judged.judgement.verdict, Verdict::ours);
    EXPECT_NE(judged.judgement.detail.find("could not run it (it did not return)"),
              std::string::npos)
        << judged.judgement.detail;
}

}  // namespace
