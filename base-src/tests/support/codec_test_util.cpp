/*
 * File helpers that report failure as empty data or false, and a batch decoder that turns several
 * files into raw RGBA through one ImageMagick run.
 */
#include "support/codec_test_util.h"

#include <QFile>

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::vector<QByteArray> DecodeWithImageMagick(const QStringList& paths, const QString& scratch,
                                              const QStringList& extra)
{
    QStringList args;
    for (const QString& path : paths)
        args << path + QStringLiteral("[0]");
    args << extra;
    // +adjoin with %d writes one numbered file per input, starting at 0, so reference-i belongs to
    // paths[i]. Each file is read and then deleted, and a missing one comes back empty.
    args << QStringLiteral("-depth") << QStringLiteral("8") << QStringLiteral("+adjoin")
         << QStringLiteral("rgba:") + scratch + QStringLiteral("/reference-%d.rgba");
    RunImageMagick(QStringLiteral("convert"), args);
    std::vector<QByteArray> out;
    for (int i = 0; i < paths.size(); ++i) {
        const QString raw = scratch + QStringLiteral("/reference-%1.rgba").arg(i);
        out.push_back(ReadAll(raw));
        QFile::remove(raw);
    }
    return out;
}
