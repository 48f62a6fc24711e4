#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <QByteArray>
#include <QString>

// A second start's side of the hand-off: it gives its command line (one path) to
// the running instance and ends.

struct HandoffTiming {
    std::chrono::milliseconds initialWait{500};
    int attempts = 50;
    std::chrono::milliseconds retryInterval{500}; // also after the last failed attempt
};

// The message a second start writes for `commandLine`: the text without its first
// and last character, as UTF-16LE, when the text begins with a double quote. A
// relative path is made absolute against `workingFolder` (the second start's
// own): the running instance works in another folder. nullopt when nothing is
// to be written: an empty or unquoted command line. The message may be longer
// than the channel takes; such a path is not sent at all (a cut path could name
// another file or folder).
std::optional<QByteArray> BuildHandoffMessage(const QString& commandLine,
                                              const QString& workingFolder);

enum class HandoffOutcome {
    Done,        // the running instance took the path, or there was none to give
    NoAnswer,    // nobody took the path
    PathTooLong, // the path does not fit in one message; nobody was asked
};

// Waits, then tries to connect to `socketPath` as often as `timing` says. When
// connected: writes the message (if any; a relative path made absolute against
// the current folder) and waits until the server has taken it. The whole
// hand-off ends within the retry time (initial wait plus attempts times the
// interval), also when the server accepts and never serves.
HandoffOutcome HandOffToRunningInstance(const QString& commandLine,
                                        const std::filesystem::path& socketPath,
                                        const HandoffTiming& timing = {});

// The one line a second start prints on stderr for `outcome`; null for Done.
const char* HandoffFailureLine(HandoffOutcome outcome);
