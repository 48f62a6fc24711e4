#include "engine/command_line_converter.h"

// Placeholder until the converter is written.
int RunCommandLineConverter(const CommandLineOptions&) { return 1; }
