// The coprocessor instructions as inline assembly, shared by the PC under DOS
// and by the simulated PC's native model (which runs them on the host's own
// x87). The same text assembles for -m16 and for x86-64: every operand is in
// memory, and FNSAVE/FRSTOR take the explicit 16-bit forms, so the image is the
// 94-byte real-mode layout on both.
#pragma once

#include <stdint.h>

#if defined(__i386__) || defined(__x86_64__)
#define COPTEST_HAVE_X87_ASM 1

namespace pc::x87_asm {

inline void fninit() {
    asm volatile("nop\n\tfninit" ::: "memory");
}
// "+m", not "=m": without a coprocessor nothing is stored, and the value the
// caller put there beforehand must not be treated as dead.
inline void fnstcw(uint16_t* control) {
    asm volatile("nop\n\tfnstcw %0" : "+m"(*control));
}
inline void fnsave(uint8_t* area) {
    asm volatile("nop\n\tfnsaves %0" : "+m"(*reinterpret_cast<uint8_t(*)[94]>(area)));
}
inline void fwait() {
    asm volatile("fwait" ::: "memory");
}
inline void frstor(const uint8_t* area) {
    asm volatile("frstors %0" ::"m"(*reinterpret_cast<const uint8_t(*)[94]>(area)) : "memory");
}
inline void fild16(const int16_t* value) {
    asm volatile("filds %0" ::"m"(*value));
}
inline void fld32(const uint32_t* value) {
    asm volatile("flds %0" ::"m"(*value));
}
inline void fstp32(uint32_t* value) {
    asm volatile("fstps %0" : "+m"(*value));
}
inline void fmul32(const uint32_t* value) {
    asm volatile("fmuls %0" ::"m"(*value));
}
inline void fdiv32(const uint32_t* value) {
    asm volatile("fdivs %0" ::"m"(*value));
}
inline void fsub32(const uint32_t* value) {
    asm volatile("fsubs %0" ::"m"(*value));
}
inline void fcomp32(const uint32_t* value) {
    asm volatile("fcomps %0" ::"m"(*value));
}
inline void fnstsw(uint16_t* status) {
    asm volatile("fnstsw %0" : "+m"(*status));
}

}  // namespace pc::x87_asm

#endif
