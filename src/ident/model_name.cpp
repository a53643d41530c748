#include "ident/model_name.h"

// Each row is a counted text of exactly 26 characters; the macro spells out a
// literal's characters so that no terminator is stored.
#define CHARS_8(s, i) s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5], s[i + 6], s[i + 7]
#define NAME_ROW(s) \
    { CHARS_8(s, 0), CHARS_8(s, 8), CHARS_8(s, 16), s[24], s[25] }

// Centred: ceil((26 - length) / 2) spaces in front, the rest behind.
#define ROW_0 "          VELTRA          "
#define ROW_1 "         VELTRA II        "
#define ROW_2 "       VELTRA SECURE      "
#define ROW_3 "          NIMBRA          "
#define ROW_4 "         VELTRA LT        "
#define ROW_5 "         VELTRA-X         "
#define ROW_6 "         NIMBRA II        "
#define ROW_7 "       ZEFRAN (286)       "
#define ROW_8 "       MOLTRIX (386)      "
#define ROW_9 "       UNKNOWN TYPE       "
static_assert(sizeof(ROW_0) == MODEL_NAME_LENGTH + 1 && sizeof(ROW_1) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_2) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_3) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_4) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_5) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_6) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_7) == MODEL_NAME_LENGTH + 1 &&
                  sizeof(ROW_8) == MODEL_NAME_LENGTH + 1 && sizeof(ROW_9) == MODEL_NAME_LENGTH + 1,
              "every model name row is 26 characters");

const char model_name_table[MODEL_COUNT][MODEL_NAME_LENGTH] = {
    NAME_ROW(ROW_0), NAME_ROW(ROW_1), NAME_ROW(ROW_2), NAME_ROW(ROW_3), NAME_ROW(ROW_4),
    NAME_ROW(ROW_5), NAME_ROW(ROW_6), NAME_ROW(ROW_7), NAME_ROW(ROW_8), NAME_ROW(ROW_9),
};

char model_name[MODEL_NAME_LENGTH];

void select_model_name() {
    // The lowest row whose flag is set wins; the unknown row's own flag is not
    // consulted, so no flag at all also gives it.
    // The row's address is walked along the table with the search: computed
    // from the row number inside the copy, it would cost a multiplication
    // for every character, and on the 8086 that costs more than the copy.
    const char* name = model_name_table[0];
    for (unsigned r = 0; r < MODEL_ROW_UNKNOWN && !(model_flags[r] & 1); ++r) {
        name += MODEL_NAME_LENGTH;
    }
    for (unsigned i = 0; i < MODEL_NAME_LENGTH; ++i) {
        model_name[i] = name[i];
    }
}
