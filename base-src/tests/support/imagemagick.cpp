/*
 * Runs ImageMagick tools from /usr/bin and reads a file's first frame as top-down 8-bit RGBA,
 * using identify for the size and convert for the pixels.
 */
#include "support/imagemagick.h"

#include <QProcess>

namespace {

bool Run(const QString& tool, const QStringList& args, QByteArray* output)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/") + tool, args);
    // Waits up to 120000 ms (two minutes). A timeout, crash or nonzero exit counts as failure, and
    // output is then left untouched.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    *output = process.readAllStandardOutput();
    return true;
}

} // namespace

QString RunImageMagick(const QString& tool, const QStringList& args)
{
    QByteArray output;
    return Run(tool, args, &output) ? QString::fromUtf8(output) : QString();
}

QString IdentifyFormat(const QString& path, const QString& format)
{
    return RunImageMagick(QStringLiteral("identify"),
                          {QStringLiteral("-format"), format, path + QStringLiteral("[0]")})
        .trimmed();
}

bool ReadWithImageMagick(const QString& path, RgbaPixels* out)
{
    const QStringList size = IdentifyFormat(path, QStringLiteral("%w %h")).split(u' ');
    if (size.size() != 2)
        return false;
    // Width and height are stored before convert runs, so a later failure leaves them set with no
    // pixels.
    out->width = size[0].toUInt();
    out->height = size[1].toUInt();
    QByteArray bytes;
    if (!Run(QStringLiteral("convert"),
             {path + QStringLiteral("[0]"), QStringLiteral("-depth"), QStringLiteral("8"),
              QStringLiteral("rgba:-")},
             &bytes))
        return false;
    // The pixel data must match the reported size: 37 x 9 needs 37 * 9 * 4 = 1332 bytes.
    if (size_t(bytes.size()) != size_t(out->width) * out->height * 4)
        return false;
    out->rgba.assign(bytes.begin(), bytes.end());
    return true;
}
