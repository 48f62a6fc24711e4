#include "engine/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include <QFile>
#include <QRandomGenerator>

#include "engine/path_parts.h"

AtomicOutputFile::AtomicOutputFile(QString outputPath) : m_outputPath(std::move(outputPath)) {}

AtomicOutputFile::~AtomicOutputFile()
{
    discard();
}

bool AtomicOutputFile::open()
{
    discard();
    // A short name of our own: the output's name may already be as long as the
    // file system allows. The leading dot keeps it out of folder listings.
    const QString folder = SplitPath(m_outputPath).folder;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".Kadrel-");
        for (int i = 0; i < 12; ++i)
            name += QChar(kLetters[QRandomGenerator::global()->bounded(36)]);
        const QString candidate = folder + name + QStringLiteral(".tmp");
        // 0666 less the umask: the output gets the permissions a plain create gives.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_tempPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicOutputFile::commit()
{
    if (m_tempPath.isEmpty())
        return false;
    if (std::rename(QFile::encodeName(m_tempPath).constData(),
                    QFile::encodeName(m_outputPath).constData()) != 0) {
        discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

void AtomicOutputFile::discard()
{
    if (m_tempPath.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_tempPath).constData());
    m_tempPath.clear();
}
