#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

// The current user's settings: the file QSettings("quorvale", "Kadrel") names
// ($XDG_CONFIG_HOME/quorvale/Kadrel.conf, by default ~/.config/quorvale/Kadrel.conf),
// in the INI form QSettings writes. Values
// are texts or 32-bit numbers under the names the program uses ("Locale",
// "LastDir", "width", ...). Each value is read on its own: one of the wrong kind
// (a list, a text that is no number) or a line that cannot be read costs only
// itself. A write changes the one line of its name and keeps every other byte.
class SettingsStore {
public:
    enum class OpenResult {
        Opened,  // the store existed
        Created, // it did not exist yet and was created: a first start
        Failed,  // it can be neither opened nor created
    };

    SettingsStore();
    explicit SettingsStore(const QString& filePath); // a store in that file

    // Opens the store with read and write access, creating it when it is missing.
    // Fails for anything but a regular file that can be read and written: a FIFO,
    // device, socket or folder there (or a link to one) is never opened, so the
    // store reads as empty and is never written. A file over 1 MiB (a real one
    // holds a few hundred bytes) is left alone the same way, and a write that
    // would take the file past that fails.
    OpenResult Open();

    // Runs between the check that found no file and its creation, where another
    // start may create it first (for tests).
    void SetBeforeCreateHook(std::function<void()> hook) { m_beforeCreate = std::move(hook); }
    // Runs between the size check of each read and the read itself, where the
    // file may grow (for tests).
    void SetBeforeReadHook(std::function<void()> hook) { m_beforeRead = std::move(hook); }
    // Takes the folder's lock in place of flock(LOCK_EX | LOCK_NB): 0, or -1
    // with errno set (for tests).
    void SetLockCall(std::function<int(int folder)> call) { m_lockCall = std::move(call); }

    std::optional<QString> ReadString(const QString& name) const;
    // Numbers are stored as signed 32-bit values; -1 reads back as 0xFFFFFFFF.
    std::optional<uint32_t> ReadDword(const QString& name) const;
    // A write holds the folder's lock (no lock file is left behind); one that
    // another holds for more than about a second is not made, and neither is
    // any later write of this store. Where the file system has no such locks,
    // the write is made without one.
    bool WriteString(const QString& name, const QString& value);
    bool WriteDword(const QString& name, uint32_t value);

    QString FileName() const { return m_fileName; }

private:
    template <class Unchanged>
    bool Write(const QString& name, const QByteArray& valueText, Unchanged unchanged);

    QString m_fileName;
    bool m_open = false;
    bool m_lockRefused = false; // another held the folder's lock: no more writes
    QByteArray m_content;       // the file as last read or written
    std::function<void()> m_beforeCreate;
    std::function<int(int)> m_lockCall;
    std::function<void()> m_beforeRead;
};
