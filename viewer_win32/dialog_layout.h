// The main dialog's layout when it is resized: the video view takes all the
// room beside a fixed column on the right, in which the buttons and the
// Option group move along; no control but the view changes its vertical
// place or height. The margins are 96-DPI pixels, scaled to the dialog's DPI.
#pragma once

#include <windows.h>

// Lays out dialog's controls for a client area of cx x cy pixels.
void LayOutDialog(HWND dialog, int cx, int cy);
