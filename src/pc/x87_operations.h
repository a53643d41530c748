// The coprocessor instructions the program issues, listed once. Each entry is
//
//     X(function, OPERATION, waits, (parameters), (arguments))
//
// function    the name in pc::x87 and of each coprocessor model's method
// OPERATION   the instruction's name in the simulated PC's trace
// waits       whether it waits for the coprocessor (FWAIT and every form
//             without the FN no-wait prefix)
// parameters  the memory operand, a variable of the program's own, if any
// arguments   the parameters' names, as a call passes them on
//
// The interface (pc.h), the simulated PC's coprocessor models and trace and
// the machine layer of the DOSBox harness are made from this list. The inline
// assembly of each instruction (x87_asm.h) and the DOS machine layer
// (real/machine.S) are written out one by one: every instruction has its own
// text and operand constraints.
//
// Reals are IEEE singles kept as their bit patterns. The no-wait forms are
// issued with a NOP in front, as 8087 assemblers put one where the WAIT
// prefix would stand.
//
// Freestanding: the parameter types are those of the compiler's <stdint.h>.
#pragma once

// clang-format off
#define COPTEST_X87_OPERATIONS(X)                                                         \
    X(fninit,  FNINIT, false, (),                       ())          /* NOP, FNINIT */    \
    X(fnstcw,  FNSTCW, false, (uint16_t* control),      (control))   /* NOP, FNSTCW m16 */ \
    X(fnsave,  FNSAVE, false, (uint8_t* area),          (area))      /* NOP, FNSAVE: the 94-byte real-mode image */ \
    X(fwait,   FWAIT,  true,  (),                       ())          /* FWAIT */          \
    X(frstor,  FRSTOR, true,  (const uint8_t* area),    (area))      /* FRSTOR from the 94-byte image */ \
    X(fild16,  FILD,   true,  (const int16_t* value),   (value))     /* FILD m16: push */ \
    X(fld32,   FLD,    true,  (const uint32_t* value),  (value))     /* FLD m32: push */  \
    X(fstp32,  FSTP,   true,  (uint32_t* value),        (value))     /* FSTP m32: store as a single and pop */ \
    X(fmul32,  FMUL,   true,  (const uint32_t* value),  (value))     /* FMUL m32: ST(0) = ST(0) * m */ \
    X(fdiv32,  FDIV,   true,  (const uint32_t* value),  (value))     /* FDIV m32: ST(0) = ST(0) / m */ \
    X(fsub32,  FSUB,   true,  (const uint32_t* value),  (value))     /* FSUB m32: ST(0) = ST(0) - m */ \
    X(fcomp32, FCOMP,  true,  (const uint32_t* value),  (value))     /* FCOMP m32: compare ST(0) with m and pop */ \
    X(fnstsw,  FNSTSW, false, (uint16_t* status),       (status))    /* FNSTSW m16 */
// clang-format on

// The declaration of an operation as a free function: void fninit(); ...
#define COPTEST_X87_DECLARE(function, OPERATION, waits, parameters, arguments) \
    void function parameters;
