#pragma once
// The console's device on the program's own standard input and output.
#include "console/console.h"

namespace mesh {

/// Installs the signal handlers and gives the device for standard input and
/// output: typed lines read from a pipe (or a file) for now; a terminal will
/// get the line editor's key-by-key device here.
ConsoleDevice standardDevice();

/// The device for standard input that is not a terminal: each entry reads one
/// line, a key is one byte, and the output is the console's bytes alone.
ConsoleDevice pipeDevice();

}  // namespace mesh
