#pragma once

#include <QString>

// The process's working folder under its real name; empty when it cannot be
// had (removed, or out of reach). QDir::currentPath would lose bytes that are
// not UTF-8.
QString CurrentFolder();
