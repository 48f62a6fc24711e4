#pragma once

class CommandLineOptions;

// Converts the one file named by -in into the folder named by -out, as the
// other switches say. Returns the process exit status: 0 when the output file
// was written, non-zero when the source could not be loaded or the save failed.
int RunCommandLineConverter(const CommandLineOptions& cmdLine);
