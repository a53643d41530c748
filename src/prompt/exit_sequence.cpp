#include "prompt/halt_prompt.h"

#ifndef COPTEST_EXIT_SEQUENCE
#error "COPTEST_EXIT_SEQUENCE must be defined by the build (five letters A to Z)"
#endif

#define COPTEST_STRING(letters) #letters
#define COPTEST_EXPANDED_STRING(macro) COPTEST_STRING(macro)

namespace {
constexpr char BUILT_IN[] = COPTEST_EXPANDED_STRING(COPTEST_EXIT_SEQUENCE);
static_assert(sizeof(BUILT_IN) - 1 == EXIT_SEQUENCE_LENGTH, "the exit sequence has five letters");

constexpr bool all_upper_case(const char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] < 'A' || text[i] > 'Z') {
            return false;
        }
    }
    return true;
}
static_assert(all_upper_case(BUILT_IN, EXIT_SEQUENCE_LENGTH),
              "the exit sequence is letters A to Z");
}  // namespace

// Writable so that the simulated PC can be given another sequence for a run.
char EXIT_SEQUENCE[EXIT_SEQUENCE_LENGTH] = {BUILT_IN[0], BUILT_IN[1], BUILT_IN[2], BUILT_IN[3],
                                            BUILT_IN[4]};
