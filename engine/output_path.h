#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include <QString>

class ConversionHost;
struct ConversionChoices;
class OutputClaims;

// The output path of one source: the destination entry (or the source's own
// folder for the "Overwrite original files" entry), the source's folder below
// it with keep-folder-structure (those folders are created), the rename
// options of `theOptions` and the format entry's extension. The letter-case
// option applies to the file name only: the folders keep the case they were
// made in, which on a case-sensitive file system is the only case they have.
// Empty when the destination entry is empty: there is nowhere to write.
QString BuildOutputPath(const ConversionChoices& choices, const QString& source);
// The same with one copy of the host's choices.
QString BuildOutputPath(ConversionHost& host, const QString& source);

// Creates every missing folder of the path. True when the whole path exists as
// a folder afterwards; a folder made at the same moment by another worker counts.
[[nodiscard]] bool CreateDirectoryChain(const QString& folder);

// True when something other than a folder exists under the path (an unreadable
// file too: it would otherwise be replaced without a question), or when a
// worker of the run holds the path in `claims`.
bool FileExists(const QString& path, const OutputClaims* claims = nullptr);

// The first "<name>_new(<n>)<extension>" for n = 1, 2, ... that FileExists
// finds free.
QString MakeUniqueName(const QString& path, const OutputClaims* claims = nullptr);

// The output paths that workers of one run are writing. A worker claims its
// path before it converts and releases it when the file is in place, so no two
// workers write one path at once and a free name picked for one worker is not
// picked for another.
class OutputClaims {
public:
    // Claims the path when it is neither claimed nor existing; false otherwise.
    [[nodiscard]] bool ClaimIfFree(const QString& path);
    // Waits until no worker holds the path, then claims it (overwriting).
    void ClaimWhenReleased(const QString& path);
    // Claims and returns the first free "_new(n)" name of the path.
    QString ClaimUniqueName(const QString& path);
    void Release(const QString& path);
    bool IsClaimed(const QString& path) const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<QString> m_paths;
};
