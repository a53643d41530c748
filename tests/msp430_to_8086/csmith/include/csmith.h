/* The runtime of a csmith program built freestanding for the MSP430: the
 * checksum of its globals is kept in `csmith_checksum` (and `csmith_done`
 * set) instead of printed, and main's return ends the run. The safe
 * arithmetic comes from csmith's own safe_math.h (Debian's libcsmith-dev). */
#ifndef COPTEST_CSMITH_H
#define COPTEST_CSMITH_H

#include <float.h>
#include <limits.h>
#include <stdint.h>

#define STATIC static
#define UNDEFINED(value) (value)
#define LOG_INDEX
#define LOG_EXEC
/* Only the unused floating-point helpers name these. */
#define fabsf __builtin_fabsf
#define fabs __builtin_fabs
#define FUNC_NAME(x) (safe_##x)
#include "safe_math.h"
#undef FUNC_NAME

/* What the run leaves for whoever runs it: the checksum and 1 in done. */
volatile uint32_t csmith_checksum;
volatile uint16_t csmith_done;

/* main reads its arguments only to choose to print, which never happens:
 * printf computes nothing, and strcmp is there for the link. */
static int printf(const char* format, ...) {
    (void)format;
    return 0;
}

static int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (unsigned char)*a - (unsigned char)*b;
}

static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFUL;

static void crc32_gentab(void) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int j = 8; j > 0; j--) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
        }
        crc32_tab[i] = crc;
    }
}

static void crc32_byte(uint8_t b) {
    crc32_context = ((crc32_context >> 8) & 0x00FFFFFF) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

static void transparent_crc(uint64_t value, char* name, int flag) {
    (void)name;
    (void)flag;
    for (int i = 0; i < 8; i++) {
        crc32_byte((uint8_t)(value >> (8 * i)));
    }
}

static void transparent_crc_bytes(char* bytes, int n, char* name, int flag) {
    (void)name;
    (void)flag;
    for (int i = 0; i < n; i++) {
        crc32_byte((uint8_t)bytes[i]);
    }
}

static void platform_main_begin(void) {}

static void platform_main_end(uint32_t crc, int flag) {
    (void)flag;
    csmith_checksum = crc;
    csmith_done = 1;
}

#endif
