// Which functions may keep R11, R14 and R15 in an 8086 register they leave
// free, and where the translation then writes them back and loads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_graph.h"
#include "home_registers.h"

namespace {

using namespace msp430_to_8086;

// The body is parsed below .text, .globl and the label f, so a jump to f goes back to the entry.
// line_of counts from the start of `lines`, while FunctionHomes::lines counts from span.entry,
// hence the subtraction in the tests.
struct File {
    std::vector<Line> lines;
    FlowGraph graph;
    explicit File(const std::string& body) {
        std::string error;
        EXPECT_TRUE(parse_lines("\t.text\n\t.globl\tf\nf:\n" + body, lines, error)) << error;
        graph = build_flow_graph(lines);
    }
    FunctionHomes first() const {
        std::vector<FunctionHomes> all = home_candidates(graph, lines);
        EXPECT_FALSE(all.empty());
        return all.empty() ? FunctionHomes{} : all[0];
    }
    // Finds the first instruction with that mnemonic. When none matches, the test is marked failed
    // and 0 is only a filler index.
    size_t line_of(const std::string& mnemonic) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::INSTRUCTION && lines[i].text == mnemonic) {
                return i;
            }
        }
        ADD_FAILURE() << "no " << mnemonic;
        return 0;
    }
};

TEST(HomeRegisters, WhichFunctionsAllowThem) {
    struct Case {
        const char* what;
        const char* body;
        bool allowed;
        size_t free;
    };
    // `free` counts those of R8 to R10 the body does not name: 2 once R10 is pushed, 0 when all
    // three appear. It is checked apart from `allowed`, so a refused function may still report 3.
    // After sub #4, 2(r1) lies inside the four-byte frame; after sub #2 the same operand reaches
    // the return address.
    const Case cases[] = {
        {"a leaf", "\tmov\tr15, r12\n\tret\n", true, 3},
        {"its own pushed word read", "\tpush\tr10\n\tmov\t0(r1), r12\n\tpop\tr10\n\tret\n", true,
         2},
        {"a frame made and freed", "\tsub\t#4, r1\n\tmov\tr14, 2(r1)\n\tadd\t#4, r1\n\tret\n", true,
         3},
        {"an argument on the stack", "\tmov\t2(r1), r12\n\tret\n", false, 3},
        {"a frame's word past its end", "\tsub\t#2, r1\n\tmov\t2(r1), r12\n\tincd\tr1\n\tret\n",
         false, 3},
        {"the stack pointer as a value", "\tmov\tr1, r12\n\tret\n", false, 3},
        {"the stack left moved", "\tpush\tr12\n\tret\n", false, 3},
        {"an interrupt's return", "\treti\n", false, 3},
        {"its label jumped back to", "\tdec\tr12\n\tjne\tf\n\tret\n", false, 3},
        {"a conditional jump out", "\ttst\tr12\n\tjeq\telsewhere\n\tret\n", false, 3},
        {"a branch through R15", "\tbr\tr15\n", false, 3},
        {"R8 to R10 all named", "\tmov\tr8, r9\n\tmov\tr10, r12\n\tret\n", false, 0},
    };
    for (const Case& c : cases) {
        FunctionHomes f = File(c.body).first();
        EXPECT_EQ(f.allowed, c.allowed) << c.what;
        EXPECT_EQ(f.free.size(), c.free) << c.what;
    }
}

TEST(HomeRegisters, WrittenBackBeforeACallAndLoadedAfterIt) {
    File file("\tmov\tr12, r15\n\tcall\t#g\n\tadd\tr15, r12\n\tbr\t#h\n");
    FunctionHomes f = file.first();
    ASSERT_TRUE(f.allowed);
    HomeChoice choice;
    choice.fill(X86::NONE);
    choice[15] = X86::DI;
    choose_homes(f, choice, file.graph, file.lines);
    // Reads what choose_homes left in f.lines, so it must run after it. Bit 15 of a mask stands
    // for R15.
    auto at = [&](const char* m) { return f.lines[file.line_of(m) - f.span.entry]; };
    EXPECT_EQ(at("mov").load_before, 0) << "written, not read";
    EXPECT_EQ(at("call").store_before, 1 << 15);
    EXPECT_EQ(at("add").load_before, 1 << 15);
    EXPECT_EQ(at("br").store_before, 0) << "memory holds it since the call";
    EXPECT_TRUE(at("br").exit);
}

TEST(HomeRegisters, AWayWithTheValueOnlyInItsRegisterWritesItBackBeforeAJoin) {
    // Past the call R15 is current in memory, on the other way only in SI. One load after .Ljoin
    // serves both ways, so the jmp must store the 1 first.
    File file(
        "\ttst\tr12\n\tjeq\t.Lcall\n\tmov\t#1, r15\n\tjmp\t.Ljoin\n.Lcall:\n\tcall\t#g\n"
        ".Ljoin:\n\tmov\tr15, r12\n\tret\n");
    FunctionHomes f = file.first();
    HomeChoice choice;
    choice.fill(X86::NONE);
    choice[15] = X86::SI;
    choose_homes(f, choice, file.graph, file.lines);
    size_t jmp = file.line_of("jmp");
    EXPECT_EQ(f.lines[jmp - f.span.entry].store_before, 1 << 15);
    // The line before ret is the mov that reads R15; line_of("mov") would find the earlier mov of
    // #1.
    EXPECT_EQ(f.lines[file.line_of("ret") - 1 - f.span.entry].load_before, 1 << 15);
}

}  // namespace
