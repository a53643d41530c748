#include "tests/dos_side/result_file.h"

#include "dos/call_gate.h"
#include "dos/process_services.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t FUNCTION_CREATE = 0x3C;
constexpr uint8_t FUNCTION_CLOSE = 0x3E;
constexpr uint8_t FUNCTION_WRITE = 0x40;

uint16_t handle = 0;
uint8_t write_failed = 0;

uint16_t near_address(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

void open_result_file(const char* name) {
    pc::Registers regs;
    regs.set_ah(FUNCTION_CREATE);
    regs.cx = 0;  // no attributes
    regs.dx = near_address(name);
    call_dos(regs);
    if (regs.carry()) {
        exit_program(1);
    }
    handle = regs.ax;
}

void write_result(const char* data, uint16_t length) {
    pc::Registers regs;
    regs.set_ah(FUNCTION_WRITE);
    regs.bx = handle;
    regs.cx = length;
    regs.dx = near_address(data);
    call_dos(regs);
    if (regs.carry() || regs.ax != length) {
        write_failed = 1;
    }
}

void close_result_file_and_exit() {
    pc::Registers regs;
    regs.set_ah(FUNCTION_CLOSE);
    regs.bx = handle;
    call_dos(regs);
    exit_program(write_failed != 0 || regs.carry() ? 1 : 0);
}
