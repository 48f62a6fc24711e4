#pragma once

#include <QString>

// The fixed usage text of the command-line converter (not translated), its lines
// joined by CR LF.
QString UsageText();
