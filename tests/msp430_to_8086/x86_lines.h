// 8086 lines of a translation written as text in a test: "name:" a label,
// ".xxx" an assembler line, the rest instructions (each must parse).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

inline std::vector<X86Line> lines(const std::vector<std::string>& texts) {
    std::vector<X86Line> out;
    for (const std::string& t : texts) {
        X86Line line;
        if (t.back() == ':') {
            line.kind = X86Line::LABEL;
            line.text = t.substr(0, t.size() - 1);
        } else if (t[0] == '.') {
            line.kind = X86Line::TEXT;
            line.text = "\t" + t;
        } else {
            EXPECT_TRUE(parse_instruction(t, line)) << t;
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace msp430_to_8086
