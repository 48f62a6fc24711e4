/*
 * Builds JPEG test files with external tools: convert draws and encodes the picture, then exiv2
 * adds metadata in separate runs for the tags, the comment and the thumbnail. Run counts a tool as
 * successful only when it exits normally with code 0 within two minutes. MakeTestJpeg stops at the
 * first failure, which can leave a picture with only part of its metadata.
 */
#include "support/test_jpegs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // A program that cannot start makes waitForFinished return false, so it fails the same way as
    // a timeout.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

bool RunExiv2(const QStringList& args, const QString& path)
{
    return Run(QStringLiteral("/usr/bin/exiv2"), args + QStringList{path});
}

bool MakeTestJpeg(const QString& path, const TestJpeg& spec)
{
    // A gradient with a grid over it: smooth and sharp content, and every
    // flip or turn shows.
    QStringList convert = {
        QStringLiteral("-seed"),
        QStringLiteral("7"),
        QStringLiteral("-size"),
        QStringLiteral("%1x%2").arg(spec.width).arg(spec.height),
        spec.detailed ? QStringLiteral("plasma:fractal") : QStringLiteral("gradient:navy-orange"),
        QStringLiteral("-fill"),
        QStringLiteral("none"),
        QStringLiteral("-stroke"),
        QStringLiteral("white"),
        QStringLiteral("-draw"),
        QStringLiteral("rectangle %1,%2 %3,%4")
            .arg(spec.width / 8)
            .arg(spec.height / 8)
            .arg(spec.width / 3)
            .arg(spec.height / 2),
        QStringLiteral("-quality"),
        QStringLiteral("90"),
        QStringLiteral("-sampling-factor"),
        QStringLiteral("2x2,1x1,1x1"),
    };
    if (spec.progressive)
        convert << QStringLiteral("-interlace") << QStringLiteral("JPEG");
    if (spec.dpi > 0)
        convert << QStringLiteral("-units") << QStringLiteral("PixelsPerInch")
                << QStringLiteral("-density") << QString::number(spec.dpi);
    // The output path goes last, after every option.
    if (!Run(QStringLiteral("/usr/bin/convert"), convert << path))
        return false;

    QStringList modify;
    // Each tag command is passed as -M followed by the command, so all tags are written in a
    // single exiv2 run.
    const auto set = [&modify](const QString& command) {
        modify << QStringLiteral("-M") << command;
    };
    if (!spec.make.isEmpty())
        set(QStringLiteral("set Exif.Image.Make Ascii ") + spec.make);
    if (!spec.model.isEmpty())
        set(QStringLiteral("set Exif.Image.Model Ascii ") + spec.model);
    if (spec.orientation > 0)
        set(QStringLiteral("set Exif.Image.Orientation Short %1").arg(spec.orientation));
    if (spec.iptc) {
        set(QStringLiteral("set Iptc.Application2.City String Budapest"));
        set(QStringLiteral("add Iptc.Application2.Keywords String summer"));
    }
    if (spec.xmp)
        set(QStringLiteral("set Xmp.dc.title lang=x-default A test picture"));
    // exiv2 is not run at all when no tag was requested.
    if (!modify.isEmpty() && !RunExiv2(modify, path))
        return false;
    // The comment is written in a separate exiv2 run with -c.
    if (!spec.comment.isEmpty() && !RunExiv2({QStringLiteral("-c"), spec.comment}, path))
        return false;
    if (spec.thumbnail) {
        // exiv2 -it takes <name>-thumb.jpg from beside the file.
        const QFileInfo info(path);
        // completeBaseName keeps everything before the last dot, so "a.b.jpg" looks for
        // "a.b-thumb.jpg".
        const QString thumb =
            info.dir().filePath(info.completeBaseName() + QStringLiteral("-thumb.jpg"));
        const bool made = Run(QStringLiteral("/usr/bin/convert"),
                              {QStringLiteral("-size"), QStringLiteral("160x120"),
                               QStringLiteral("gradient:orange-navy"), thumb}) &&
                          RunExiv2({QStringLiteral("-it")}, path);
        // The source thumbnail is removed whether or not the insertion worked.
        QFile::remove(thumb);
        if (!made)
            return false;
    }
    return true;
}
