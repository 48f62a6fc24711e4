#pragma once

#include <optional>
#include <sys/types.h>

#include <QString>

#include "platform/unique_fd.h"

// An output file that appears under its name only when it is complete. open()
// creates a temporary file in the folder of the file to be replaced: a file
// without a name where the file system offers one, so that even a process
// killed while it writes leaves nothing behind, else a unique hidden name. The
// caller writes the whole file (image, then metadata) to tempPath(); commit()
// puts it in place of that file in one step. A temporary that is not committed
// is removed, so a failed save leaves neither a partial file nor a damaged
// existing one. When the output replaces a file, its data reaches the disk
// before the rename and the rename before commit() returns, so that a power
// loss leaves the old file or the new one, never an empty one.
//
// What a truncating save would keep is kept: an output that is a symbolic link
// stays one and its target (the end of the link chain) gets the new file, with
// the temporary beside it; the new file takes the replaced file's permissions,
// and its owner and group as far as the process may give them; a file the user
// may not write is refused. An output with several hard links is replaced under
// its own name only: the other names keep the old file, as separate copies do.
// Writing into the shared file instead would give up the one-step replacement
// and would change the copies that hard-link snapshots keep. A FIFO, device or
// socket (or a link to one) is never replaced.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(QString outputPath);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Creates the empty temporary file. False when the folder is missing or not
    // writable, when the existing output may not be written or is a special
    // file, or when the output is a symbolic link that leads nowhere but round
    // in a circle.
    [[nodiscard]] bool open();
    const QString& tempPath() const { return m_tempPath; }
    const QString& outputPath() const { return m_outputPath; }
    // Replaces the output with the temporary. False (and the temporary removed)
    // when it cannot be put in place, or when the frame allowance installed on
    // this thread gave way (the file may lack what was refused).
    [[nodiscard]] bool commit();
    // Removes the temporary now.
    void discard();

    // Whether open() tries a file without a name first (the default). Tests
    // turn it off to reach the named temporary of other file systems.
    static void UseUnnamedTemporaries(bool use);

    // The system calls that flush the file and put it in place. Tests put in
    // their own to see the order of the calls or to make one fail; null gives
    // back the system's.
    struct SystemCalls {
        int (*fsync)(int fd);
        int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
        int (*rename)(const char* from, const char* to);
        // A rename that fails with EEXIST where `to` exists (RENAME_NOREPLACE).
        int (*renameNoReplace)(const char* from, const char* to);
    };
    static void UseSystemCalls(const SystemCalls* calls);

private:
    struct Replaced {
        mode_t permissions;
        uid_t owner;
        gid_t group;
    };

    [[nodiscard]] bool OpenUnnamed(const QString& folder, mode_t mode, bool* fallBack);
    [[nodiscard]] bool OpenNamed(const QString& folder, mode_t mode);
    int TemporaryFd(UniqueFd& own) const;
    [[nodiscard]] bool SyncTemporary() const;
    [[nodiscard]] bool PrepareReplacement() const;
    [[nodiscard]] bool LinkIntoPlace(const QByteArray& target);
    [[nodiscard]] bool RenameIntoPlace(const QByteArray& from, const QByteArray& target,
                                       bool replacing) const;
    [[nodiscard]] bool RenameNewIntoPlace(const QByteArray& from, const QByteArray& target) const;

    QString m_outputPath;
    QString m_targetPath; // the file the rename replaces: the output, links followed
    QString m_tempPath;   // for a file without a name, its /proc path
    UniqueFd m_unnamed;   // the file without a name; it goes when this closes
    std::optional<Replaced> m_replaced;
};
