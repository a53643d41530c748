/* The routines clang calls on the MSP430 for what it has no instruction for,
 * for the csmith programs run on the MSP430 simulator: plain shift-and-add
 * and shift-and-subtract loops, written without any operation that would
 * call one of them again. A zero divisor gives a quotient of all ones
 * (against the dividend's sign when signed) and the dividend as remainder,
 * as the 8086 runtime does. The 64-bit divisions and product take their
 * operands in R8:R11 and R12:R15 (msp430_helpers_64.S turns that into this
 * file's convention). */
#include <stddef.h>
#include <stdint.h>

void* memcpy(void* to, const void* from, size_t n);
void* memmove(void* to, const void* from, size_t n);
void* memset(void* to, int value, size_t n);

void* memmove(void* to, const void* from, size_t n) {
    unsigned char* d = to;
    const unsigned char* s = from;
    if (d <= s) {
        while (n--) {
            *d++ = *s++;
        }
    } else {
        while (n--) {
            d[n] = s[n];
        }
    }
    return to;
}

void* memcpy(void* to, const void* from, size_t n) {
    return memmove(to, from, n);
}

void* memset(void* to, int value, size_t n) {
    unsigned char* d = to;
    while (n--) {
        *d++ = (unsigned char)value;
    }
    return to;
}

#define PRODUCT(name, type)     \
    type name(type a, type b) { \
        type r = 0;             \
        while (b) {             \
            if (b & 1) {        \
                r += a;         \
            }                   \
            a <<= 1;            \
            b >>= 1;            \
        }                       \
        return r;               \
    }

/* The quotient of a / b, the remainder in *rest. */
#define DIVISION(name, type, bits)                  \
    static type name(type a, type b, type* rest) {  \
        type q = 0, r = 0;                          \
        if (b == 0) {                               \
            *rest = a;                              \
            return (type) ~(type)0;                 \
        }                                           \
        for (int i = 0; i < bits; i++) {            \
            r = (type)(r << 1 | (a >> (bits - 1))); \
            a <<= 1;                                \
            q <<= 1;                                \
            if (r >= b) {                           \
                r -= b;                             \
                q |= 1;                             \
            }                                       \
        }                                           \
        *rest = r;                                  \
        return q;                                   \
    }

/* The unsigned and signed quotient and remainder on top of DIVISION. */
#define QUOTIENTS(divu, remu, divs, rems, divide, utype, stype) \
    utype divu(utype a, utype b) {                              \
        utype r;                                                \
        return divide(a, b, &r);                                \
    }                                                           \
    utype remu(utype a, utype b) {                              \
        utype r;                                                \
        divide(a, b, &r);                                       \
        return r;                                               \
    }                                                           \
    stype divs(stype a, stype b) {                              \
        utype r, ua = a < 0 ? (utype)0 - (utype)a : (utype)a;   \
        utype ub = b < 0 ? (utype)0 - (utype)b : (utype)b;      \
        utype q = divide(ua, ub, &r);                           \
        if (b == 0) {                                           \
            return a < 0 ? 1 : -1;                              \
        }                                                       \
        return (stype)((a < 0) != (b < 0) ? (utype)0 - q : q);  \
    }                                                           \
    stype rems(stype a, stype b) {                              \
        utype r, ua = a < 0 ? (utype)0 - (utype)a : (utype)a;   \
        utype ub = b < 0 ? (utype)0 - (utype)b : (utype)b;      \
        divide(ua, ub, &r);                                     \
        return (stype)(a < 0 ? (utype)0 - r : r);               \
    }

PRODUCT(__mspabi_mpyi, uint16_t)
PRODUCT(__mspabi_mpyl, uint32_t)
PRODUCT(coptest_mpyll, uint64_t)

DIVISION(divide16, uint16_t, 16)
DIVISION(divide32, uint32_t, 32)
DIVISION(divide64, uint64_t, 64)
QUOTIENTS(__mspabi_divu, __mspabi_remu, __mspabi_divi, __mspabi_remi, divide16, uint16_t, int16_t)
QUOTIENTS(__mspabi_divul, __mspabi_remul, __mspabi_divli, __mspabi_remli, divide32, uint32_t,
          int32_t)
QUOTIENTS(coptest_divull, coptest_remull, coptest_divlli, coptest_remlli, divide64, uint64_t,
          int64_t)

/* Shifts by a variable count, one place at a time. */
#define SHIFT(name, type, step) \
    type name(type a, int n) {  \
        while (n-- > 0) {       \
            a step 1;           \
        }                       \
        return a;               \
    }

SHIFT(__mspabi_slll, uint32_t, <<=)
SHIFT(__mspabi_srll, uint32_t, >>=)
SHIFT(__mspabi_sral, int32_t, >>=)
SHIFT(__ashldi3, uint64_t, <<=)
SHIFT(__lshrdi3, uint64_t, >>=)
SHIFT(__ashrdi3, int64_t, >>=)
