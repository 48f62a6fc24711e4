#pragma once

#include <QString>

// An output file that appears under its name only when it is complete. open()
// creates a unique temporary file in the output's folder; the caller writes the
// whole file (image, then metadata) to tempPath(); commit() renames it over the
// output in one step. A temporary that is not committed is removed, so a failed
// save leaves neither a partial file nor a damaged existing one.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(QString outputPath);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Creates the empty temporary file. False when the folder is missing or not writable.
    bool open();
    const QString& tempPath() const { return m_tempPath; }
    const QString& outputPath() const { return m_outputPath; }
    // Replaces the output with the temporary. False (and the temporary removed)
    // when the rename fails.
    bool commit();
    // Removes the temporary now.
    void discard();

private:
    QString m_outputPath;
    QString m_tempPath;
};
