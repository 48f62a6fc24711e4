/*
 * Checks that ProbeJpegSize reports the same width and height as ImageMagick's reader for
 * generated camera-style and progressive JPEGs and for fixture files, and that it returns nothing
 * for a PNG, a missing path, cut prefixes of a real JPEG, bad segment lengths and an empty file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/jpeg_probe.h"
#include "support/camera_jpeg.h"
#include "support/imagemagick.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

TEST(ProbeJpegSize, AgreesWithAnIndependentReader)
{
    QTemporaryDir dir;
    // Segments of every kind before the frame header: Exif with a thumbnail
    // (whose own frame header must not be taken), IPTC, XMP, a comment.
    ASSERT_TRUE(MakeCameraJpeg(dir.filePath("camera.jpg"),
                               {.width = 3264, .height = 2448, .comment = "note"}));
    ASSERT_TRUE(
        MakeCameraJpeg(dir.filePath("progressive.jpg"),
                       {.width = 200, .height = 133, .convertArgs = {"-interlace", "JPEG"}}));
    QStringList paths = {dir.filePath("camera.jpg"), dir.filePath("progressive.jpg")};
    // The truncated fixture is still expected to give a size that matches the independent reader.
    for (const char* name :
         {"jpeg-exif/iptc.jpg", "orientation/Landscape_6.jpg", "other/truncated_jpeg.jpg"})
        paths << kFixtures + u'/' + QString::fromUtf8(name);
    for (const QString& path : paths) {
        const std::string name = path.toStdString();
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
    ASSERT_TRUE(MakeCameraJpeg(dir.filePath("camera.jpg")));
    // Reads the generated file once so that each case below is a prefix of it; a failed open gives
    // an empty array, which the assertion then rejects.
    const QByteArray whole = [&dir] {
        QFile f(dir.filePath("camera.jpg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(whole.isEmpty());
    // Cut inside the markers before the frame header, and a bad length.
    for (const QByteArray& data :
         {whole.left(2), whole.left(30), QByteArray("\xFF\xD8\xFF\xE1\x00\x01", 6),
          QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x00\x01\x00", 11), QByteArray()}) {
        // Every case reuses one path, and Truncate makes sure no bytes from a longer earlier case
        // are left behind.
        const QString path = dir.filePath(QStringLiteral("cut.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        // The cases differ in length, so the streamed size identifies which one failed.
        EXPECT_FALSE(ProbeJpegSize(path)) << data.size();
    }
}

} // namespace
