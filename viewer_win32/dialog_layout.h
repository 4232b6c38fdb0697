// The main dialog's layout when it is resized: the video view takes all the
// room beside a fixed column on the right, in which the buttons and the
// Option group move along; no control but the view changes its vertical
// place or height. The margins are 96-DPI pixels, scaled to the dialog's DPI.
#pragma once

#include <windows.h>

// Lays out dialog's controls for a client area of cx x cy pixels. view is the
// video view, given apart: in full screen it is no child of the dialog, and
// it is moved by the same rule all the same (then in screen coordinates).
void LayOutDialog(HWND dialog, HWND view, int cx, int cy);
