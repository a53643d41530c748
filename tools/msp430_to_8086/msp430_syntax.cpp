#include "msp430_syntax.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace msp430_to_8086 {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string strip_comment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && quoted) {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (s[i] == ';' && !quoted) {
            return s.substr(0, i);
        }
    }
    return s;
}

int register_number(const std::string& s) {
    if (s == "pc") {
        return PC;
    }
    if (s == "sp") {
        return SP;
    }
    if (s == "sr") {
        return SR;
    }
    if (s == "cg") {
        return CG;
    }
    if (s.size() < 2 || s.size() > 3 || s[0] != 'r') {
        return -1;
    }
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return -1;
        }
        n = n * 10 + (s[i] - '0');
    }
    return n < 16 ? n : -1;
}

bool parse_operand(const std::string& text, Operand& op) {
    std::string s = trim(text);
    if (s.empty()) {
        return false;
    }
    if (s[0] == '#') {
        op.kind = Operand::IMMEDIATE;
        op.expr = trim(s.substr(1));
        return !op.expr.empty();
    }
    if (s[0] == '&') {
        op.kind = Operand::ABSOLUTE;
        op.expr = trim(s.substr(1));
        return !op.expr.empty();
    }
    if (s[0] == '@') {
        bool plus = s.back() == '+';
        op.kind = plus ? Operand::AUTOINCREMENT : Operand::INDIRECT;
        op.reg = register_number(trim(s.substr(1, s.size() - (plus ? 2 : 1))));
        return op.reg >= 0;
    }
    if (s.back() == ')') {
        size_t open = s.rfind('(');
        if (open == std::string::npos) {
            return false;
        }
        op.kind = Operand::INDEXED;
        op.reg = register_number(trim(s.substr(open + 1, s.size() - open - 2)));
        op.expr = trim(s.substr(0, open));
        if (op.expr.empty()) {
            op.expr = "0";
        }
        return op.reg >= 0;
    }
    int r = register_number(s);
    if (r >= 0) {
        op.kind = Operand::REGISTER;
        op.reg = r;
        return true;
    }
    // A bare symbol is the MSP430's symbolic (PC-relative) mode; it names
    // the same memory as the absolute mode.
    op.kind = Operand::ABSOLUTE;
    op.expr = s;
    return true;
}

// Splits operands at top-level commas.
std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : s) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty()) {
        parts.push_back(current);
    }
    return parts;
}

}  // namespace

bool parse_literal(const std::string& s, long& value) {
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, 0);
    return *end == '\0';
}

bool parse_lines(const std::string& text, std::vector<Line>& lines, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::string s = trim(strip_comment(raw));
        Line line;
        line.number = number;
        if (s.empty()) {
            lines.push_back(line);
            continue;
        }
        // Labels, possibly followed by an instruction on the same line.
        size_t colon = s.find(':');
        if (s[0] != '.' || (colon != std::string::npos && s.find_first_of(" \t\"") > colon)) {
            if (colon != std::string::npos && s.find_first_of(" \t") > colon) {
                line.kind = Line::LABEL;
                line.text = s.substr(0, colon);
                lines.push_back(line);
                s = trim(s.substr(colon + 1));
                if (s.empty()) {
                    continue;
                }
                line = Line();
                line.number = number;
            }
        }
        if (s[0] == '.') {
            line.kind = Line::DIRECTIVE;
            line.text = s;
            lines.push_back(line);
            continue;
        }
        line.kind = Line::INSTRUCTION;
        size_t space = s.find_first_of(" \t");
        std::string mnemonic = s.substr(0, space);
        std::string rest = space == std::string::npos ? "" : trim(s.substr(space));
        for (char& c : mnemonic) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".b") == 0) {
            line.byte = true;
            mnemonic.resize(mnemonic.size() - 2);
        } else if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".w") == 0) {
            mnemonic.resize(mnemonic.size() - 2);
        }
        line.text = mnemonic;
        bool is_jump = mnemonic[0] == 'j';
        for (const std::string& part : split_operands(rest)) {
            Operand op;
            if (is_jump) {
                op.kind = Operand::ABSOLUTE;
                op.expr = trim(part);
            } else if (!parse_operand(part, op)) {
                error = "line " + std::to_string(number) + ": operand not understood: " + part;
                return false;
            }
            line.operands.push_back(op);
        }
        lines.push_back(line);
    }
    return true;
}

}  // namespace msp430_to_8086
