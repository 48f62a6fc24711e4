#pragma once

#include <QString>
#include <QUrl>

// The URL the shell is asked to open for `target`: a "mailto:", "http:", "https:"
// or "file:" address as it is, anything else as a local file or folder.
QUrl ShellUrl(const QString& target);

// Asks the desktop to open `target` with its default handler (a folder in the file
// manager, a help file in its viewer, a mail address in the mail client). The result says whether
// the request was handed over.
bool ShellOpen(const QString& target);
