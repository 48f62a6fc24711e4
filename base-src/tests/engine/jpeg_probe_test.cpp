/*
 * Checks that ProbeJpegSize reports the same width and height as ImageMagick's identify for a set
 * of JPEG fixtures, including a truncated one. It also checks that the probe gives nothing for a
 * PNG, for a missing file, and for short byte strings written to a temporary file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/jpeg_probe.h"
#include "support/imagemagick.h"

namespace {

// A compile-time path string; every fixture path is built below it.
const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

TEST(ProbeJpegSize, AgreesWithAnIndependentReader)
{
    for (const char* name : {"jpeg-exif/jolla.jpg", "jpeg-exif/canon-ixus.jpg",
                             "jpeg-exif/Konica_Minolta_DiMAGE_Z3.jpg", "jpeg-exif/iptc.jpg",
                             "jpeg-exif/32-lens_data.jpeg", "orientation/Landscape_6.jpg",
                             "other/truncated_jpeg.jpg"}) {
        const QString path = kFixtures + u'/' + QString::fromUtf8(name);
        // The truncated fixture must still give a size, so the probe has to find the frame header
        // before the cut.
        const auto size = ProbeJpegSize(path);
        ASSERT_TRUE(size.has_value()) << name;
        EXPECT_EQ(QStringLiteral("%1 %2").arg(size->width).arg(size->height),
                  IdentifyFormat(path, QStringLiteral("%w %h")))
            << name;
    }
}

TEST(ProbeJpegSize, NothingForOtherOrBrokenFiles)
{
    EXPECT_FALSE(ProbeJpegSize(kFixtures + QStringLiteral("/png/basn2c08.png")));
    EXPECT_FALSE(ProbeJpegSize(kFixtures + QStringLiteral("/missing.jpg")));
    QTemporaryDir dir;
    // Gives an empty array when the file cannot be opened, and the assertion below then stops the
    // test.
    const QByteArray whole = [] {
        QFile f(QStringLiteral(KADREL_FIXTURES_DIR "/jpeg-exif/canon-ixus.jpg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(whole.isEmpty());
    // Cut inside the markers before the frame header, and a bad length.
    for (const QByteArray& data :
         {whole.left(2), whole.left(30), QByteArray("\xFF\xD8\xFF\xE1\x00\x01", 6),
          QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x00\x01\x00", 11), QByteArray()}) {
        // Every round reuses one path, and opening with Truncate drops the bytes of the previous
        // round.
        const QString path = dir.filePath(QStringLiteral("cut.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        // The data size printed on failure tells which cut went wrong.
        EXPECT_FALSE(ProbeJpegSize(path)) << data.size();
    }
}

} // namespace
