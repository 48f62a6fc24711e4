/*
 * Every member takes the list lock, so the GUI thread's changes never overlap the batch thread's
 * TakeNext.
 */
#include "ui/file_list/path_list.h"

#include <algorithm>

uint64_t PathList::Append(const QString& path)
{
    std::lock_guard lock(m_lock);
    // Pre-incrementing makes the first serial 1, so a cursor of 0 comes before every path.
    m_entries.push_back({++m_lastSerial, path});
    return m_lastSerial;
}

bool PathList::RemoveAt(int index)
{
    std::lock_guard lock(m_lock);
    if (index < 0 || size_t(index) >= m_entries.size())
        return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

void PathList::Clear()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

QString PathList::At(int index) const
{
    std::lock_guard lock(m_lock);
    if (index < 0 || size_t(index) >= m_entries.size())
        return {};
    return m_entries[size_t(index)].path;
}

int PathList::Count() const
{
    std::lock_guard lock(m_lock);
    return int(m_entries.size());
}

QStringList PathList::TakeNext(uint64_t& cursor, int max) const
{
    QStringList paths;
    std::lock_guard lock(m_lock);
    // Finds the first serial above the cursor: with serials 1, 2 and 5 and cursor 2, reading
    // starts at 5, although 3 and 4 were removed.
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), cursor,
                               [](uint64_t c, const Entry& e) { return c < e.serial; });
    for (; it != m_entries.end() && paths.size() < max; ++it) {
        paths.append(it->path);
        cursor = it->serial;
    }
    return paths;
}
