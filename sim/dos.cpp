#include "sim/dos.h"

namespace sim {

namespace {
constexpr uint16_t PSP_SIZE = 0x100;
constexpr uint16_t TOP_OF_MEMORY = 0xA000;  // paragraph after the program's block
constexpr uint16_t INVALID_FUNCTION = 0x0001;

[[noreturn]] void end_run(uint8_t code) {
    throw ProgramEnded{RunResult{Ending::Exited, code, {}}};
}
}  // namespace

Dos::Dos(Memory& memory, Trace& trace, Keyboard& keyboard, ConsoleDevice& console, KeyWaits& waits)
    : memory_(memory), trace_(trace), keyboard_(keyboard), console_(console), waits_(waits) {}

void Dos::load_program(const std::string& command_tail, std::optional<uint8_t> tail_length) {
    const uint32_t psp = physical_address(PSP_SEGMENT, 0);
    for (uint32_t i = 0; i < PSP_SIZE; ++i) {
        memory_.write_raw(psp + i, 0x00);
    }
    memory_.write_raw(psp + 0x00, 0xCD);  // INT 20h
    memory_.write_raw(psp + 0x01, 0x20);
    memory_.write_raw_word(psp + 0x02, TOP_OF_MEMORY);
    memory_.write_raw(psp + 0x50, 0xCD);  // INT 21h, RETF
    memory_.write_raw(psp + 0x51, 0x21);
    memory_.write_raw(psp + 0x52, 0xCB);
    // The two default FCBs, unopened and blank.
    for (uint32_t fcb : {0x5Cu, 0x6Cu}) {
        for (uint32_t i = 1; i <= 11; ++i) {
            memory_.write_raw(psp + fcb + i, ' ');
        }
    }
    const size_t length = command_tail.size() < TAIL_CAPACITY ? command_tail.size() : TAIL_CAPACITY;
    memory_.write_raw(psp + TAIL_OFFSET, tail_length ? *tail_length : static_cast<uint8_t>(length));
    memory_.write_raw_text(psp + TAIL_OFFSET + 1, command_tail.data(),
                           static_cast<unsigned>(length));
    memory_.write_raw(psp + TAIL_OFFSET + 1 + static_cast<uint32_t>(length), 0x0D);
}

bool Dos::character_ready() const {
    return held_scan_.has_value() || keyboard_.count() > 0;
}

uint8_t Dos::take_character() {
    if (held_scan_) {
        const uint8_t scan = *held_scan_;
        held_scan_.reset();
        return scan;
    }
    const Key key = *keyboard_.take();
    if (key.character == 0) {
        held_scan_ = key.scan;
    }
    return key.character;
}

void Dos::int20(pc::Registers&) {
    end_run(0);
}

void Dos::int21(pc::Registers& regs) {
    switch (regs.ah()) {
        case 0x02:
            console_.write(regs.dl());
            regs.set_al(regs.dl());
            break;
        case 0x06:
            if (regs.dl() != 0xFF) {
                console_.write(regs.dl());
                regs.set_al(regs.dl());
            } else if (character_ready()) {
                regs.set_al(take_character());
                regs.flags = static_cast<uint16_t>(regs.flags & ~pc::Registers::ZERO_FLAG);
            } else {
                regs.set_al(0x00);
                regs.flags |= pc::Registers::ZERO_FLAG;
                waits_.empty_poll();
            }
            break;
        case 0x07:
            if (!character_ready()) {
                waits_.wait_for_key();
            }
            regs.set_al(take_character());
            break;
        case 0x0B:
            if (character_ready()) {
                regs.set_al(0xFF);
            } else {
                regs.set_al(0x00);
                waits_.empty_poll();
            }
            break;
        case 0x4C:
            end_run(regs.al());
        case 0x51:
        case 0x62:
            regs.bx = PSP_SEGMENT;
            break;
        default:
            trace_.unsupported("int 21h function " + hex_byte(regs.ah()));
            regs.ax = INVALID_FUNCTION;
            regs.flags |= pc::Registers::CARRY_FLAG;
            break;
    }
}

void Dos::int29(pc::Registers& regs) {
    console_.write(regs.al());
}

}  // namespace sim
