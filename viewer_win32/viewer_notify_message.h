// The private message that carries the viewer's codes (viewer_codes.h) to the
// main dialog: always posted, never sent, since closing the stream on the
// dialog's thread waits for the stream worker that posts.
#pragma once

#include "viewer_codes.h"

#include <windows.h>

inline constexpr UINT WM_VIEWER_NOTIFY = WM_USER + 100;
