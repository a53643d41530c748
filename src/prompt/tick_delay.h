// Waits counted in timer ticks, and speaker tones.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

extern "C" volatile uint8_t tick_flag;  // set by tick_hook on every tick
extern pc::FarPointer saved_tick_vector;
extern uint16_t ticks_waited;
extern uint8_t saved_speaker_port;

void delay_ticks(uint16_t ticks);
void sound_tone(uint16_t pitch, uint16_t ticks);
void install_tick_hook();
void remove_tick_hook();
// The int 1Ch handler; entered by the timer interrupt only.
extern "C" void tick_hook();
