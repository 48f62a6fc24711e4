#pragma once

#include <QString>

// The user settings of this test program live in a temporary folder (set up before
// the first test, as $XDG_CONFIG_HOME), never in the user's own. This is the file
// the settings store uses.
QString SandboxSettingsFile();
