// The system's pure functions on many inputs, one text line per result.
//
// The same code runs inside DOS (PURETEST.EXE, 16-bit code from the DOS tool
// chain) and on Linux (against the simulated PC); the two lists of lines must
// be the same. The inputs come from a fixed-seed generator and a table of edge
// values, so both sides make exactly the same calls.
//
// Freestanding: this runs in the DOS build, where nothing but <stdint.h> exists.
#pragma once

#include <stdint.h>

// Every record, in order. Each line is given without its line end.
// Implemented by each side: a file under DOS, a list of strings on Linux.
void record_line(const char* text, uint16_t length);

// Writes all the records, last of all "END <number of records before it>".
// `rounds` multiplies the number of generated inputs (the edge cases come
// once). The coprocessor must be initialised (FNINIT) and its stack empty.
void write_pure_records(uint16_t rounds);

// The record kinds, by their first letter: the helper routines of 16-bit
// multiplication ("M") and division ("D"); comparisons made into values
// ("C"); 32-bit, signed and remainder arithmetic and shifts ("A"); the memory
// routines ("Y"); the formatter ("R"); the tokenizer ("T" per token, "O" for
// the options); the model names ("N").
