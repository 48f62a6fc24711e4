#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

// Files a reader must take for "could not be loaded" and a writer must leave
// alone, made in a test's own folder, never a system one.
struct SpecialFile {
    const char* kind; // "fifo", "link to fifo", "socket", "device", "link to device"
    QString path;
};

// Each kind in `folder`, named <kind with dashes><extension> ("fifo.jpg",
// "link-to-fifo.jpg", ...). The device (a null device: reads end at once) is
// left out where the process may not make one. Empty when a node cannot be
// made.
std::vector<SpecialFile> MakeSpecialFiles(const QString& folder, const QString& extension);

// The FIFOs among them: what UnblockFifos needs.
QStringList FifoPaths(const std::vector<SpecialFile>& files);

// Runs `call` and tells whether it ended within `limit` by itself. A call
// still running then is taken to hang in an open or read of one of `fifos`:
// their write ends are opened and closed until it ends (a reader then sees the
// end of the file). So a reader that blocks fails its test instead of hanging
// it. The call runs on the calling thread, so it may touch widgets.
bool FinishesWithin(const std::function<void()>& call, const QStringList& fifos,
                    std::chrono::milliseconds limit = std::chrono::seconds(5));
