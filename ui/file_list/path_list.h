#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

// The file list's paths in list order, each with a serial number that grows with
// every path added. One lock (the list lock) guards them: the GUI thread changes
// the list, the batch thread reads it while the GUI goes on.
class PathList {
public:
    // Appends a path; answers its serial (the first is 1).
    uint64_t Append(const QString& path);
    // Removes the path at `index`; false when the index is outside the list.
    bool RemoveAt(int index);
    void Clear();

    QString At(int index) const; // "" outside the list
    int Count() const;

    // The next paths after `cursor` (a serial, 0 before the first) in list order,
    // at most `max`; moves `cursor` to the serial of the last one handed out.
    // Serials grow in list order, so a removed path is never handed out, none
    // twice, and paths added meanwhile come in their turn.
    QStringList TakeNext(uint64_t& cursor, int max) const;

private:
    struct Entry {
        uint64_t serial;
        QString path;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    uint64_t m_lastSerial = 0;
};
