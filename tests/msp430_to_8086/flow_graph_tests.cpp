// The translator's flow graph and the flag analysis on it, on small files:
// where blocks begin and which ways lead between them, which labels are
// reached from outside, which flags are read after a line, and the states
// agreed where ways meet, loops' back edges included.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flag_analysis.h"
#include "flag_effects.h"
#include "flow_graph.h"

namespace {

using namespace msp430_to_8086;

std::vector<Line> lines_of(const std::string& text) {
    std::vector<Line> lines;
    std::string error;
    EXPECT_TRUE(parse_lines(text, lines, error)) << error;
    return lines;
}

// The block that starts with the label `name`.
size_t block_named(const FlowGraph& g, const std::vector<Line>& lines, const std::string& name) {
    for (size_t b = 0; b < g.blocks.size(); ++b) {
        if (g.blocks[b].has_label && lines[g.blocks[b].label].text == name) {
            return b;
        }
    }
    ADD_FAILURE() << "no block " << name;
    return 0;
}

size_t line_of(const std::vector<Line>& lines, const std::string& mnemonic) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::INSTRUCTION && lines[i].text == mnemonic) {
            return i;
        }
    }
    ADD_FAILURE() << "no " << mnemonic;
    return 0;
}

// A label reached by a fall and a jump, one reached through a jump table,
// and a global function.
const char* const MERGE = R"(	.text
	.globl	f
	.type	f,@function
f:
	cmp	r13, r12
	jeq	.L1
	bit	#1, r14
.L1:
	mov	#0, r12
	adc	r12
	ret
.L2:
	call	#g
	jmp	.L1
	.section	.rodata,"a",@progbits
table:
	.short	.L2
)";

TEST(FlowGraph, BlocksAndTheirWays) {
    std::vector<Line> lines = lines_of(MERGE);
    FlowGraph g = build_flow_graph(lines);
    size_t f = block_named(g, lines, "f"), l1 = block_named(g, lines, ".L1"),
           l2 = block_named(g, lines, ".L2");
    // The instructions after the conditional jump are a block of their own,
    // entered by the fall only.
    size_t after_jeq = g.block_of_line[line_of(lines, "bit")];
    EXPECT_EQ(after_jeq, f + 1);
    EXPECT_FALSE(g.blocks[after_jeq].has_label);
    EXPECT_EQ(g.blocks[after_jeq].predecessors, std::vector<size_t>{f});

    EXPECT_EQ(g.blocks[f].successors, (std::vector<size_t>{l1, after_jeq}));
    EXPECT_EQ(g.blocks[l1].predecessors, (std::vector<size_t>{f, after_jeq, l2}));
    EXPECT_EQ(g.blocks[l1].jumps_in, (std::vector<size_t>{f, l2}));
    EXPECT_TRUE(g.blocks[after_jeq].falls);
    // A return and an unconditional jump do not fall; a call returns and
    // stays inside its block.
    EXPECT_FALSE(g.blocks[l1].falls);
    EXPECT_FALSE(g.blocks[l2].falls);
    EXPECT_EQ(g.block_of_line[line_of(lines, "call")], l2);

    // A global label and one whose address is in data are reached from
    // places the file does not show; a label only jumped to is not.
    EXPECT_TRUE(g.blocks[f].entered_from_outside);
    EXPECT_TRUE(g.blocks[l2].entered_from_outside);
    EXPECT_FALSE(g.blocks[l1].entered_from_outside);
    // A section switch is no way on.
    EXPECT_FALSE(g.blocks[g.block_of_line[line_of(lines, "jmp") + 1]].falls);
}

TEST(FlowGraph, LocalNumericLabelsAndJumpsOutOfTheFile) {
    std::vector<Line> lines = lines_of(R"(f:
1:
	dec	r12
	jne	1b
	jeq	1f
	jmp	elsewhere
1:
	ret
)");
    FlowGraph g = build_flow_graph(lines);
    size_t jne = line_of(lines, "jne"), jeq = line_of(lines, "jeq");
    EXPECT_EQ(g.jump_target[jne], 1u);
    EXPECT_EQ(g.jump_target[jeq], 6u);
    EXPECT_EQ(g.jump_target[line_of(lines, "jmp")], lines.size());
    EXPECT_TRUE(g.blocks[g.block_of_line[line_of(lines, "jmp")]].jumps_out);
}

TEST(FlagAnalysis, FlagsReadAfterEachLine) {
    std::vector<Line> lines = lines_of(MERGE);
    FlowGraph g = build_flow_graph(lines);
    std::vector<unsigned> read = flags_read_after(g, lines);
    // After the compare: Z for the jump, and the carry, which ADC reads on
    // the jump's way (on the fall, BIT sets it again).
    EXPECT_EQ(read[line_of(lines, "cmp")], FLAG_ZN | FLAG_C);
    EXPECT_EQ(read[line_of(lines, "bit")], FLAG_C);
    EXPECT_EQ(read[line_of(lines, "adc")], 0u);
    // The flags before a call are not the callee's: none read.
    std::vector<Line> call = lines_of("f:\n\tcmp\tr13, r12\n\tcall\t#g\n\tjeq\t.L\n.L:\n\tret\n");
    EXPECT_EQ(flags_read_after(build_flow_graph(call), call)[line_of(call, "cmp")], 0u);

    // Around a loop: what the back edge reaches is read after its body too.
    std::vector<Line> loop = lines_of(R"(f:
	clrc
.Lloop:
	mov	r13, r14
	addc	r12, r12
	dec	r13
	jne	.Lloop
	ret
)");
    std::vector<unsigned> in_loop = flags_read_after(build_flow_graph(loop), loop);
    EXPECT_EQ(in_loop[line_of(loop, "clrc")], FLAG_C);
    EXPECT_EQ(in_loop[line_of(loop, "jne")], FLAG_C);
    EXPECT_EQ(in_loop[line_of(loop, "mov")], FLAG_C);
}

TEST(FlagAnalysis, MeetWhereWaysDiffer) {
    const FlagState direct{Carry::DIRECT, true, true}, inverted{Carry::INVERTED, true, false},
        not_zero{Carry::NOT_ZERO, false, true}, unknown{};
    struct Row {
        std::vector<FlagState> ways;
        bool carry_read;
        FlagState agreed;
    } rows[] = {
        {{direct}, false, direct},
        {{inverted, inverted}, false, inverted},
        // Held differently: as itself where it is read (the others convert),
        // unknown where it is not.
        {{direct, inverted}, true, {Carry::DIRECT, true, false}},
        {{inverted, not_zero}, true, {Carry::DIRECT, false, false}},
        {{direct, inverted}, false, {Carry::UNKNOWN, true, false}},
        // Unknown on one way: unknown, as no conversion can make it.
        {{direct, unknown}, true, unknown},
    };
    for (const Row& r : rows) {
        FlagState s = meet(r.ways, r.carry_read);
        EXPECT_EQ(s.carry, r.agreed.carry) << r.ways.size() << " ways";
        EXPECT_EQ(s.zn, r.agreed.zn);
        EXPECT_EQ(s.v, r.agreed.v);
    }
}

// What a stand-in translation leaves on a block's ways out: the state set
// by the last instruction of the block named, else its entry's.
BlockExit leaves(const std::vector<Line>& lines, const FlowGraph& g, size_t b, FlagState entry,
                 const std::map<std::string, FlagState>& set_by) {
    BlockExit exit;
    FlagState now = entry;
    for (size_t i = g.blocks[b].first; i < g.blocks[b].end; ++i) {
        auto it = set_by.find(lines[i].text);
        if (lines[i].kind == Line::INSTRUCTION && it != set_by.end()) {
            now = it->second;
        }
        if (g.jump_target[i] < lines.size()) {
            exit.jumps.push_back(now);
        }
    }
    exit.fall = now;
    return exit;
}

TEST(FlagAnalysis, EntriesSettleOverALoopsBackEdge) {
    std::vector<Line> lines = lines_of(R"(f:
	clrc
.Lloop:
	addc	r12, r12
	sub	#1, r13
	jne	.Lloop
	ret
)");
    FlowGraph g = build_flow_graph(lines);
    std::vector<unsigned> read = flags_read_after(g, lines);
    // clrc sets the carry as itself with Z, N and V valid (as a stand-in);
    // sub leaves a borrow and no valid V.
    std::map<std::string, FlagState> set_by = {{"clrc", {Carry::DIRECT, true, true}},
                                               {"sub", {Carry::INVERTED, true, false}}};
    int translations = 0;
    FlagEntries e = flag_entries(g, read, [&](size_t b, FlagState entry, const auto&) {
        ++translations;
        return leaves(lines, g, b, entry, set_by);
    });
    ASSERT_TRUE(e.settled);
    // The loop's entry learns from its back edge: the carry held two ways
    // and read (ADDC) is taken as itself; V, lost on the back edge, is not
    // known.
    FlagState loop = e.at_block[block_named(g, lines, ".Lloop")];
    EXPECT_EQ(loop.carry, Carry::DIRECT);
    EXPECT_TRUE(loop.zn);
    EXPECT_FALSE(loop.v);
    // The global entry knows nothing.
    EXPECT_EQ(e.at_block[block_named(g, lines, "f")], FlagState{});
    EXPECT_GE(translations, 3);  // the loop's block once more after its entry fell
}

TEST(FlagAnalysis, ALabelReachedFromOutsideSpoilsWhatItsWaysBring) {
    std::vector<Line> lines = lines_of(MERGE);
    FlowGraph g = build_flow_graph(lines);
    std::vector<unsigned> read = flags_read_after(g, lines);
    std::map<std::string, FlagState> set_by = {{"cmp", {Carry::INVERTED, true, true}},
                                               {"bit", {Carry::NOT_ZERO, true, true}}};
    FlagEntries e = flag_entries(g, read, [&](size_t b, FlagState entry, const auto&) {
        return leaves(lines, g, b, entry, set_by);
    });
    ASSERT_TRUE(e.settled);
    // .L2 is entered through the table with nothing known, and its jump
    // brings that to .L1 (the call in between is passed through by the
    // stand-in): .L1 cannot know the carry.
    EXPECT_EQ(e.at_block[block_named(g, lines, ".L2")], FlagState{});
    EXPECT_EQ(e.at_block[block_named(g, lines, ".L1")].carry, Carry::UNKNOWN);
    // Without .L2, .L1 is reached by the two ways that hold the carry
    // differently: as itself, as ADC reads it.
    std::string without_table = MERGE;
    without_table.resize(without_table.find(".L2:"));
    lines = lines_of(without_table);
    g = build_flow_graph(lines);
    read = flags_read_after(g, lines);
    e = flag_entries(g, read, [&](size_t b, FlagState entry, const auto&) {
        return leaves(lines, g, b, entry, set_by);
    });
    EXPECT_EQ(e.at_block[block_named(g, lines, ".L1")], (FlagState{Carry::DIRECT, true, true}));
}

}  // namespace
