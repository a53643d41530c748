// The timer-tick handler as C++, for the simulated PC, which calls it when a
// tick finds the int 1Ch vector pointing at it. The DOS build has the same
// handler in assembly (src/pc/real/), which saves the registers it touches
// and loads the program's data segment before the store.
#include "prompt/tick_delay.h"

extern "C" void tick_hook() {
    pc::disable_interrupts();
    tick_flag = 1;
    pc::enable_interrupts();
}
