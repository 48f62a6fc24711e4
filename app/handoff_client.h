#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// A second start's side of the hand-off: it gives its command line (one path) to
// the running instance and ends.

struct HandoffTiming {
    std::chrono::milliseconds initialWait{500};
    int attempts = 50;
    std::chrono::milliseconds retryInterval{500}; // also after the last failed attempt
};

enum class HandoffOutcome {
    Taken,           // the running window has handled the path
    NoPath,          // no argument: no path to hand over
    NotOnePath,      // not one path: several words, a switch, or an empty argument
    NoWorkingFolder, // a relative path, and the working folder is gone; nobody was asked
    PathTooLong,     // the path does not fit in one message; nobody was asked
    NoAnswer,        // nobody took the path
    Closing,         // the running window is closing and took nothing
};

// What a second start with `arguments` (after the program name) does before it
// knocks. The message is the one the command-line text makes: that text without
// its first and last character, as UTF-16LE, when it begins with a double quote,
// with a relative path made absolute against `workingFolder` (the running
// instance works in another folder). Only a message made from one argument is
// the path the user named; only its taking is success.
struct HandoffPlan {
    bool knock = true; // connect at all; when false, `otherwise` is the outcome at once
    std::optional<QByteArray> message; // written once connected; nullopt: close without
    HandoffOutcome otherwise = HandoffOutcome::NoAnswer; // the outcome unless taken
};
HandoffPlan PlanHandoff(const QStringList& arguments, const QString& workingFolder);

// Waits, then tries to connect to `socketPath` as often as `timing` says. When
// connected: writes the message (if any) and waits for the server's answer. The
// outcome follows what the window did: Taken exactly when it lists the path,
// whatever the command line was. The whole hand-off, connecting included, ends
// within the retry time (initial wait plus attempts times the interval).
HandoffOutcome HandOffToRunningInstance(const QStringList& arguments,
                                        const std::filesystem::path& socketPath,
                                        const HandoffTiming& timing = {});

// The one line a second start prints on stderr for `outcome`; null for Taken.
const char* HandoffFailureLine(HandoffOutcome outcome);
