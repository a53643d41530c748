#include "window/window.h"

// At load the layer already describes an 80 x 25 text window on page 0, so text
// can be written before (or without) any mode set-up.
Window window = {
    80,    // columns
    25,    // rows
    0x07,  // attribute: light grey on black
    0,     // page
    0,     // graphics_frame
    0,     // notice_selector
    1,     // scroll_enabled
};

PageCursor page_cursor[PAGE_COUNT] = {
    {0, 0, 1},
    {0, 0, 1},
    {0, 0, 1},
    {0, 0, 1},
};
