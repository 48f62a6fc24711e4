#pragma once

#include <QString>

// The user settings of this test program live in a temporary folder (set up before
// the first test), never in the user's own. This is the file "quorvale/Kadrel" uses.
QString SandboxSettingsFile();
// The folder given to QSettings::setPath for user settings.
QString SandboxSettingsDir();
