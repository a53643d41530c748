/*
 * Settles a disagreement by running the function on the simulator and comparing its R12 with the
 * two values given. judge gets the helper objects from prepare, assembles the file unless it was
 * the last one assembled, then writes, links and runs a small start program for this one call.
 * Each step that fails ends in Verdict::ours with the reason in the detail, so clang is blamed
 * only on a finished run.
 */
#include "msp430_judge.h"

#include <fstream>

#include "msp430_simulator.h"

// A non-empty helpers_ marks the helpers as built. It is set only on success, so a failed build is
// tried again at the next call.
bool Msp430Judge::prepare(std::string& error) {
    if (!helpers_.empty()) {
        return true;
    }
    std::string out;
    run_command("mkdir -p " + shell_quote(work_), out);
    std::string objects;
    if (!build_simulator_helpers(work_, objects, error)) {
        return false;
    }
    helpers_ = objects;
    return true;
}

Judgement Msp430Judge::judge(const std::string& assembly, const std::string& name,
                             const Msp430Registers& args, uint16_t translated, bool kept,
                             uint16_t host) {
    std::string out;
    if (!prepare(out)) {
        return {Verdict::ours, "the simulator's helpers do not build: " + out};
    }
    if (assembled_ != assembly) {
        object_ = work_ + "/judged.o";
        // Cleared before object_ is overwritten, so that after a failure the same path is
        // assembled again, not taken as done.
        assembled_.clear();
        if (!compile_for_simulator("", assembly, object_, out)) {
            return {Verdict::ours, "the MSP430 assembly does not assemble: " + out};
        }
        assembled_ = assembly;
    }
    // A start that calls the function with its arguments, leaves what it
    // returns and a done word, and switches the CPU off.
    const std::string start = work_ + "/judge_start";
    std::ofstream file(start + ".s");
    file << "    .section .text.start,\"ax\",@progbits\n"
            "    .globl _start\n"
            "_start:\n"
            "    mov #0xFF80, r1\n";
    file << "    mov #" << args.r12 << ", r12\n";
    file << "    mov #" << args.r13 << ", r13\n";
    file << "    mov #" << args.r14 << ", r14\n";
    file << "    mov #" << args.r15 << ", r15\n";
    file << "    call #" << name << "\n";
    // The result is stored before the done word, so a set done word means the result is there. The
    // object's 6 bytes are two result words, the second left 0, and the done word at offset 4.
    file << "    mov r12, &judged_result\n"
            "    mov #1, &judged_done\n"
            "judged_halt:\n"
            "    bis #0x10, r2\n"
            "    jmp judged_halt\n"
            "    .data\n"
            "    .globl judged_result\n"
            "    .type judged_result, @object\n"
            "    .size judged_result, 6\n"
            "judged_result:\n"
            "    .short 0, 0\n"
            "judged_done:\n"
            "    .short 0\n"
            "    .section .vectors,\"a\",@progbits\n"
            "    .short _start\n";
    // Closing flushes the text before the assembler reads it.
    file.close();
    const std::string elf = work_ + "/judged.elf";
    if (!compile_for_simulator("", start + ".s", start + ".o", out) ||
        !link_for_simulator(
            elf, " " + shell_quote(start + ".o") + " " + shell_quote(object_) + helpers_, out)) {
        return {Verdict::ours, "the MSP430 program does not build: " + out};
    }
    SimulatorRun run = run_on_simulator(elf, steps_, "judged_result");
    if (run.went_astray || !run.started || !run.finished) {
        return {Verdict::ours, std::string("mspdebug's simulator could not run it (") +
                                   (run.went_astray ? "it went astray"
                                    : run.started   ? "it did not return"
                                                    : "it did not start") +
                                   "):\n" + run.output};
    }
    auto model = static_cast<uint16_t>(run.result);
    std::string gives = "the MSP430 simulator gives " + std::to_string(model);
    // With translated 5, host 7 and a model giving 5, clang is at fault, but only if `kept` holds:
    // a lost register is the translation's own error even when the value is right.
    if (model == translated && model != host && kept) {
        return {Verdict::clangs, gives};
    }
    return {Verdict::ours, gives};
}
