// CZevrinApp: start-up of the viewer. Reads the command line, prepares Qt,
// runs the main dialog modally and returns when it closes.
#pragma once

#include "command_line.h"

class CZevrinApp {
public:
    // Runs the viewer; the process's exit status (0 after the dialog closed,
    // 2 for a bad command line).
    int InitInstance(int argc, char** argv);
};
