// The random differential test: random MSP430 functions (random_functions.h)
// run on the MSP430 model and, translated, on Unicorn's 16-bit x86 with the
// 8086's own rules judged (x86_runner.h); the registers R4 to R15, the data
// the function works on (its stack frame copied there) and the stack pointer
// must agree after each run.
//
// A fixed sample runs by default. COPTEST_RANDOM_SEED and
// COPTEST_RANDOM_FUNCTIONS choose another (./test.sh --deep gives a fresh
// seed and thousands of functions); a function that disagrees is written to
// tests/msp430_to_8086/regressions/ as a case that every later run repeats.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "msp430_model.h"
#include "random_functions.h"
#include "translator.h"
#include "x86_runner.h"

namespace {

constexpr size_t DATA_BYTES = 512;
constexpr int INPUTS = 8;
constexpr size_t BATCH = 100;

struct Figures {
    long functions = 0, runs = 0, mismatches = 0, refused = 0;
    std::map<std::string, long> kinds;
};

struct Job {
    uint32_t seed;
    uint32_t index;
};

uint32_t number_from_environment(const char* name, uint32_t otherwise) {
    const char* text = getenv(name);
    return text && *text ? static_cast<uint32_t>(strtoul(text, nullptr, 0)) : otherwise;
}

// The first few that disagree in a run are kept: one fault tends to make
// many, and a handful is enough to find it.
void keep_as_regression(const Job& job, const std::string& text, const std::string& why) {
    static int kept = 0;
    constexpr int MOST_KEPT = 10;
    if (++kept > MOST_KEPT) {
        return;
    }
    std::filesystem::create_directories(REGRESSION_DIR);
    std::string path = std::string(REGRESSION_DIR) + "/seed" + std::to_string(job.seed) + "_f" +
                       std::to_string(job.index) + ".case";
    std::ofstream out(path);
    out << "; seed " << job.seed << " function " << job.index << "\n; " << why << "\n" << text;
    std::cerr << "random differential test: kept " << path << "\n";
}

// Runs one batch: translated as one program, each function on its inputs.
// `name` names its files: the tests of this program run side by side under
// ctest, and each must have files of its own.
void run_batch(const std::vector<Job>& jobs, const std::string& name, Figures& figures) {
    std::vector<random_functions::Function> functions;
    std::string program = "\t.section\t.bss,\"aw\",@nobits\n\t.globl\tdata\ndata:\n\t.zero\t" +
                          std::to_string(DATA_BYTES) + "\n";
    std::vector<Job> kept_jobs;
    for (const Job& job : jobs) {
        random_functions::Function f = random_functions::generate(job.seed, job.index);
        std::string text = random_functions::text(f);
        ++figures.functions;
        for (const std::string& kind : f.kinds) {
            ++figures.kinds[kind];
        }
        msp430_to_8086::Result alone = msp430_to_8086::translate(text);
        if (!alone.ok) {
            ++figures.refused;
            ADD_FAILURE() << "seed " << job.seed << " function " << job.index
                          << " refused: " << alone.error << "\n"
                          << text;
            keep_as_regression(job, text, "refused: " + alone.error);
            continue;
        }
        program += text;
        functions.push_back(std::move(f));
        kept_jobs.push_back(job);
    }
    TranslatedProgram x86;
    ASSERT_TRUE(x86.build(program, name)) << x86.error();
    uint16_t data = x86.symbol("data");
    for (size_t k = 0; k < functions.size(); ++k) {
        const random_functions::Function& f = functions[k];
        const Job& job = kept_jobs[k];
        std::mt19937 random(job.seed ^ (job.index * 7919u));
        bool reported = false;
        for (int input = 0; input < INPUTS && !reported; ++input) {
            uint16_t regs[16] = {};
            for (int r = 4; r < 16; ++r) {
                regs[r] = static_cast<uint16_t>(random());
                if (random() % 4 == 0) {
                    static const uint16_t EDGES[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x80, 0xFF};
                    regs[r] = EDGES[random() % 7];
                }
            }
            std::vector<uint8_t> bytes(DATA_BYTES);
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(random());
            }
            auto model = std::make_unique<Msp430Model>();
            std::copy(regs, regs + 16, model->r);
            std::copy(bytes.begin(), bytes.end(), model->memory + Msp430Model::DATA);
            bool model_ok = model->run(f);
            x86.write_bytes(data, bytes.data(), bytes.size());
            uint16_t out[16];
            std::copy(regs, regs + 16, out);
            bool x86_ok = x86.call_all(f.name, out);
            std::vector<uint8_t> after(DATA_BYTES);
            x86.read_bytes(data, after.data(), after.size());
            ++figures.runs;
            std::ostringstream why;
            if (!model_ok) {
                why << "the model stopped: " << model->what();
            } else if (!x86_ok) {
                why << "the translation did not return cleanly " << x86.only_on_later_processors();
            } else {
                for (int r = 4; r < 16; ++r) {
                    if (out[r] != model->r[r]) {
                        why << "r" << r << " " << std::hex << out[r] << " want " << model->r[r]
                            << std::dec << "; ";
                    }
                }
                for (size_t i = 0; i < DATA_BYTES; ++i) {
                    if (after[i] != model->memory[Msp430Model::DATA + i]) {
                        why << "data+" << i << " " << int(after[i]) << " want "
                            << int(model->memory[Msp430Model::DATA + i]) << "; ";
                        break;
                    }
                }
                if (model->r[1] != Msp430Model::STACK_TOP) {
                    why << "the model's stack pointer moved";
                }
            }
            if (!why.str().empty()) {
                ++figures.mismatches;
                reported = true;
                ADD_FAILURE() << "seed " << job.seed << " function " << job.index << ", input "
                              << input << ": " << why.str() << "\n"
                              << random_functions::text(f);
                keep_as_regression(job, random_functions::text(f), why.str());
            }
        }
    }
}

void run_jobs(const std::vector<Job>& jobs, const char* what, const std::string& name) {
    Figures figures;
    for (size_t start = 0; start < jobs.size(); start += BATCH) {
        std::vector<Job> batch(
            jobs.begin() + static_cast<long>(start),
            jobs.begin() + static_cast<long>(std::min(jobs.size(), start + BATCH)));
        run_batch(batch, name, figures);
    }
    if (figures.functions == 0) {
        return;
    }
    std::cout << what << ": " << figures.functions << " functions, " << figures.runs << " runs, "
              << figures.mismatches << " mismatches, " << figures.refused << " refused\n";
    for (const std::string& kind : random_functions::kinds()) {
        std::cout << "  " << kind << ": " << figures.kinds[kind] << " functions\n";
    }
}

TEST(RandomFunctions, TranslationAgreesWithTheMsp430Model) {
    uint32_t seed = number_from_environment("COPTEST_RANDOM_SEED", 2026);
    uint32_t count = number_from_environment("COPTEST_RANDOM_FUNCTIONS", 1000);
    std::cout << "random differential test: seed " << seed << "\n";
    std::vector<Job> jobs;
    for (uint32_t i = 0; i < count; ++i) {
        jobs.push_back({seed, i});
    }
    run_jobs(jobs, "sample", "random_batch_sample");
}

// The functions that once disagreed, by their seed and number.
TEST(RandomFunctions, KeptRegressionCasesAgree) {
    std::vector<Job> jobs;
    if (std::filesystem::is_directory(REGRESSION_DIR)) {
        for (const auto& entry : std::filesystem::directory_iterator(REGRESSION_DIR)) {
            if (entry.path().extension() != ".case") {
                continue;
            }
            std::ifstream in(entry.path());
            std::string semicolon, seed_word, function_word;
            Job job{};
            in >> semicolon >> seed_word >> job.seed >> function_word >> job.index;
            ASSERT_TRUE(in && seed_word == "seed" && function_word == "function")
                << entry.path() << " does not begin with \"; seed N function N\"";
            jobs.push_back(job);
        }
    }
    run_jobs(jobs, "kept cases", "random_batch_kept");
}

}  // namespace
