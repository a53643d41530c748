// The model name shown in the title.
#pragma once

#include "ident/model_probe.h"

constexpr unsigned MODEL_NAME_LENGTH = 26;
extern const char model_name_table[MODEL_COUNT][MODEL_NAME_LENGTH];
extern char model_name[MODEL_NAME_LENGTH];  // no terminator

void select_model_name();
