#include "tests/dos_side/unicorn_dos.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace unicorn_dos {

namespace {

constexpr uint64_t MEMORY_SIZE = 0x110000;  // 1 MiB and what a segment can reach past it
constexpr uint16_t PSP_SEGMENT = 0x0100;
constexpr uint16_t PAGE_PARAGRAPHS = 4096 / 16;
constexpr uint16_t MEMORY_TOP_SEGMENT = 0xA000;
constexpr uint16_t STUB_SEGMENT = 0xF000;
constexpr uint16_t STUB_SIZE = 8;
constexpr uint16_t FILE_HANDLE = 5;
constexpr uint64_t TIME_LIMIT_MICROSECONDS = 60ull * UC_SECOND_SCALE;
constexpr uint32_t CARRY = 0x0001;
constexpr uint32_t INTERRUPT_ENABLE = 0x0200;

struct Machine {
    uc_engine* uc = nullptr;
    Result result;
    bool file_open = false;
    bool serve_others = false;

    ~Machine() {
        if (uc != nullptr) {
            uc_close(uc);
        }
    }

    uint16_t reg(int id) const {
        uint16_t value = 0;
        uc_reg_read(uc, id, &value);
        return value;
    }
    void set_reg(int id, uint16_t value) { uc_reg_write(uc, id, &value); }

    void set_carry(bool carry) {
        uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        flags = carry ? flags | CARRY : flags & ~CARRY;
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    }

    uint64_t linear(uint16_t segment, uint16_t offset) const {
        return uint64_t{segment} * 16 + offset;
    }

    void fail(const std::string& why) {
        if (result.error.empty()) {
            result.error = why;
        }
        uc_emu_stop(uc);
    }

    void dos() {
        const uint16_t ax = reg(UC_X86_REG_AX);
        const uint16_t ds = reg(UC_X86_REG_DS);
        switch (ax >> 8) {
            case 0x3C: {  // create: DS:DX the name, AX the handle
                std::string name;
                for (uint16_t offset = reg(UC_X86_REG_DX);; ++offset) {
                    char c = 0;
                    uc_mem_read(uc, linear(ds, offset), &c, 1);
                    if (c == 0 || name.size() > 80) {
                        break;
                    }
                    name += c;
                }
                if (file_open) {
                    fail("a second file created: " + name);
                    return;
                }
                result.file_name = name;
                file_open = true;
                set_reg(UC_X86_REG_AX, FILE_HANDLE);
                set_carry(false);
                return;
            }
            case 0x40: {  // write: BX the handle, CX bytes from DS:DX
                const uint16_t count = reg(UC_X86_REG_CX);
                if (!file_open || reg(UC_X86_REG_BX) != FILE_HANDLE) {
                    fail("a write to a handle that is not the file's");
                    return;
                }
                std::vector<char> bytes(count);
                for (uint16_t i = 0; i < count; ++i) {
                    uc_mem_read(uc, linear(ds, static_cast<uint16_t>(reg(UC_X86_REG_DX) + i)),
                                &bytes[i], 1);
                }
                result.file.append(bytes.begin(), bytes.end());
                set_reg(UC_X86_REG_AX, count);
                set_carry(false);
                return;
            }
            case 0x3E:  // close
                file_open = file_open && reg(UC_X86_REG_BX) != FILE_HANDLE;
                set_carry(false);
                return;
            case 0x51:
            case 0x62:  // get the PSP: BX
                set_reg(UC_X86_REG_BX, PSP_SEGMENT);
                return;
            case 0x4C:
                result.exited = true;
                result.return_code = static_cast<uint8_t>(ax);
                uc_emu_stop(uc);
                return;
            default:
                fail("unsupported DOS function " + std::to_string(ax >> 8));
        }
    }

    void other(uint8_t vector) {
        static constexpr int REGISTERS[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX,
                                            UC_X86_REG_DX, UC_X86_REG_SI, UC_X86_REG_DI,
                                            UC_X86_REG_BP};
        Call call{vector,
                  reg(UC_X86_REG_AX),
                  reg(UC_X86_REG_BX),
                  reg(UC_X86_REG_CX),
                  reg(UC_X86_REG_DX),
                  reg(UC_X86_REG_SI),
                  reg(UC_X86_REG_DI),
                  reg(UC_X86_REG_BP)};
        result.others.push_back(call);
        for (const int id : REGISTERS) {
            set_reg(id, static_cast<uint16_t>(~reg(id)));
        }
        uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        flags |= CARRY | INTERRUPT_ENABLE;
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    }
};

void on_interrupt(uc_engine*, uint32_t number, void* user) {
    Machine& machine = *static_cast<Machine*>(user);
    if (number == 0x21) {
        machine.dos();
    } else if (machine.serve_others) {
        machine.other(static_cast<uint8_t>(number));
    } else {
        machine.fail("unsupported interrupt " + std::to_string(number));
    }
}

uint16_t header_word(const std::string& image, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(image[offset]) |
                                 static_cast<uint8_t>(image[offset + 1]) << 8);
}

}  // namespace

Result run(const std::string& image, const std::string& tail, bool serve_others) {
    Machine machine;
    machine.serve_others = serve_others;
    Result& result = machine.result;
    if (image.size() < 0x20 || image.compare(0, 2, "MZ") != 0 || tail.size() > 126) {
        result.error = "not an MZ image, or a tail longer than DOS keeps";
        return result;
    }
    if (header_word(image, 6) != 0) {
        result.error = "the image has relocations";
        return result;
    }
    const size_t header_size = size_t{header_word(image, 8)} * 16;
    const size_t last_page = header_word(image, 2);
    const size_t file_size =
        size_t{header_word(image, 4)} * 512 - (last_page ? 512 - last_page : 0);
    if (file_size > image.size() || header_size > file_size) {
        result.error = "the header does not fit the file";
        return result;
    }

    // The first page boundary well above the PSP that can be the data segment's start.
    const uint16_t data_paragraph = header_word(image, 0x0E);
    const uint16_t lowest =
        static_cast<uint16_t>(PSP_SEGMENT + 0x10 + PAGE_PARAGRAPHS + data_paragraph);
    const uint16_t load_segment = static_cast<uint16_t>(
        (lowest + PAGE_PARAGRAPHS - 1) / PAGE_PARAGRAPHS * PAGE_PARAGRAPHS - data_paragraph);
    if (load_segment + data_paragraph + 0x1000u > MEMORY_TOP_SEGMENT) {
        result.error = "the image does not fit below the top of memory";
        return result;
    }

    if (uc_err error = uc_open(UC_ARCH_X86, UC_MODE_16, &machine.uc); error != UC_ERR_OK) {
        result.error = std::string("uc_open: ") + uc_strerror(error);
        return result;
    }
    uc_engine* uc = machine.uc;
    uc_mem_map(uc, 0, MEMORY_SIZE, UC_PROT_ALL);

    // The vectors and their stubs.
    for (unsigned n = 0; n < 256; ++n) {
        const uint16_t vector[2] = {static_cast<uint16_t>(n * STUB_SIZE), STUB_SEGMENT};
        uc_mem_write(uc, n * 4, vector, sizeof vector);
        const uint8_t stub[] = {0xCD, static_cast<uint8_t>(n), 0xCA, 0x02, 0x00};
        uc_mem_write(uc, machine.linear(STUB_SEGMENT, static_cast<uint16_t>(n * STUB_SIZE)), stub,
                     sizeof stub);
    }
    // The PSP: INT 20h at its start, the top of memory, the command tail.
    uint8_t psp[256] = {0xCD, 0x20, MEMORY_TOP_SEGMENT & 0xFF, MEMORY_TOP_SEGMENT >> 8};
    psp[0x80] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = 0x0D;
    uc_mem_write(uc, machine.linear(PSP_SEGMENT, 0), psp, sizeof psp);
    uc_mem_write(uc, machine.linear(load_segment, 0), image.data() + header_size,
                 file_size - header_size);

    const uint16_t cs = static_cast<uint16_t>(load_segment + header_word(image, 0x16));
    const uint16_t ip = header_word(image, 0x14);
    machine.set_reg(UC_X86_REG_SS, static_cast<uint16_t>(load_segment + header_word(image, 0x0E)));
    machine.set_reg(UC_X86_REG_SP, header_word(image, 0x10));
    machine.set_reg(UC_X86_REG_DS, PSP_SEGMENT);
    machine.set_reg(UC_X86_REG_ES, PSP_SEGMENT);
    machine.set_reg(UC_X86_REG_CS, cs);

    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &machine, 1, 0);
    // In real mode Unicorn takes the start as a linear address and the CS set before.
    const uc_err error =
        uc_emu_start(uc, machine.linear(cs, ip), MEMORY_SIZE, TIME_LIMIT_MICROSECONDS, 0);
    if (error != UC_ERR_OK) {
        machine.fail(std::string("stopped at ") + std::to_string(machine.reg(UC_X86_REG_CS)) + ":" +
                     std::to_string(machine.reg(UC_X86_REG_IP)) + ": " + uc_strerror(error));
    } else if (!result.exited && result.error.empty()) {
        result.error = "the program did not end within the time limit";
    }
    return result;
}

}  // namespace unicorn_dos
