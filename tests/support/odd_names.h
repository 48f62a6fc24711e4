#pragma once

#include <utility>

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

// File names whose bytes are not UTF-8, made and read by their bytes: Qt's own
// file classes would name other files.

// A name of two bytes that start no UTF-8 sequence, and one with a Latin-1 letter.
inline const QByteArray kOddJpegName("\xff\xfe.jpg");
inline const QByteArray kOddPngName("a\xe9.png");
inline const QByteArray kOddFolderName("\xff\xfe"
                                       "dir");

// `folder` (a program's string) and `name` (bytes) joined as the file system's bytes.
QByteArray RawPath(const QString& folder, const QByteArray& name);

// A small picture of `size` pixels square in the format of the name's
// extension (".jpg" or ".png"), written under the name's bytes.
bool WriteRawPicture(const QByteArray& path, int size = 32);

// Removes the tree at `path` (the folder itself too) when it goes: a
// QTemporaryDir cannot remove entries whose names are not UTF-8. Declare it
// after the QTemporaryDir it cleans.
class RawTreeRemoval {
public:
    explicit RawTreeRemoval(QByteArray path) : m_path(std::move(path)) {}
    RawTreeRemoval(const RawTreeRemoval&) = delete;
    RawTreeRemoval& operator=(const RawTreeRemoval&) = delete;
    ~RawTreeRemoval();

private:
    QByteArray m_path;
};

// A file's bytes, written and read by the name's bytes; an empty result when it cannot be read.
bool WriteRawBytes(const QByteArray& path, const QByteArray& bytes);
QByteArray ReadRawBytes(const QByteArray& path);

// The names in a folder, as bytes, "." and ".." left out, sorted.
QList<QByteArray> RawEntries(const QByteArray& folder);

// A program run with these argument bytes (QProcess would re-encode them), in
// `environment`, in `folder` when it is not empty; killed when it goes.
class RawProcess {
public:
    RawProcess() = default;
    RawProcess(const RawProcess&) = delete;
    RawProcess& operator=(const RawProcess&) = delete;
    ~RawProcess() { Kill(); }

    bool Start(const QString& program, const QList<QByteArray>& arguments,
               const QProcessEnvironment& environment, const QByteArray& folder = QByteArray());
    // The exit status, or -1 when it crashed or ran past `timeoutMs` (it is then killed).
    int Wait(int timeoutMs);
    void Kill();

private:
    int m_pid = -1;
};

// Start and Wait in one.
int RunRaw(const QString& program, const QList<QByteArray>& arguments,
           const QProcessEnvironment& environment, int timeoutMs,
           const QByteArray& folder = QByteArray());
