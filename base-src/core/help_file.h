#pragma once

#include <QString>

// The help file "Kadrel.chm" in the executable's own folder, whatever the
// executable is called.
QString HelpFilePath();

// Asks the shell to open the help file when it is there; nothing happens when it
// is not (none is shipped). Needs a QGuiApplication.
void OpenHelpFile();
