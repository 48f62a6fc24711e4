/*
 * Checks the thumbnail reader and the thumbnail list against JPEGs whose Exif block holds a
 * thumbnail in a different colour from the photo. A blue cell shows the embedded image was used;
 * red shows the photo itself was decoded. DrawThumbnail is expected to return a 120 x 95 cell with
 * the thumbnail scaled to fit and centred on white. It must report the frame size through its
 * pointer even when it returns no cell. The list test checks the same result through
 * CThumbsListCtrl's loading, and the last test pads files with large segments to check that memory
 * use stays small.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "support/camera_jpeg.h"
#include "support/resident_peak.h"
#include "ui/file_list/thumbnail_reader.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui_test_util.h"

namespace {

// A JPEG photo of one colour with an embedded thumbnail of another, put into
// its Exif block by exiv2.
QString MakeJpegWithThumbnail(const QTemporaryDir& dir, const QString& name, QSize photo,
                              QColor photoColor, QSize thumb, QColor thumbColor)
{
    const QString path = dir.filePath(name);
    QImage image(photo, QImage::Format_RGB32);
    image.fill(photoColor);
    EXPECT_TRUE(image.save(path, "JPG", 90));
    // exiv2 -it takes <name>-thumb.jpg from beside the file.
    const QString thumbPath =
        dir.filePath(QFileInfo(path).completeBaseName() + QStringLiteral("-thumb.jpg"));
    QImage small(thumb, QImage::Format_RGB32);
    small.fill(thumbColor);
    EXPECT_TRUE(small.save(thumbPath, "JPG", 95));
    // exiv2 -it puts the helper file into the photo's Exif block. The helper is then removed, so a
    // later call with the same name starts clean.
    EXPECT_TRUE(RunExiv2({QStringLiteral("-it")}, path));
    QFile::remove(thumbPath);
    return path;
}

bool IsBlue(QColor c)
{
    // Thresholds are used instead of exact equality because JPEG compression shifts a solid blue
    // by a few levels.
    return c.red() < 40 && c.green() < 40 && c.blue() > 215;
}

} // namespace

TEST(ExifThumbnailCell, TheThumbnailFillsTheCellKeepingItsAspectOnWhite)
{
    QTemporaryDir dir;
    const struct {
        QSize thumb;
        QRect place;
    } cases[] = {
        {QSize(160, 120), QRect(0, 2, 120, 90)}, {QSize(120, 160), QRect(24, 0, 71, 95)},
        {QSize(100, 100), QRect(12, 0, 95, 95)}, {QSize(200, 50), QRect(0, 32, 120, 30)},
        {QSize(96, 76), QRect(0, 0, 120, 95)}, // the cell's own ratio
    };
    // Each expected place is the thumbnail scaled by the smaller of 120/w and 95/h, then centred
    // with the offsets rounded down. For example, 160 x 120 scales by 0.75 to 120 x 90 and leaves
    // (95 - 90) / 2 = 2 rows above; 120 x 160 scales by 95/160 to 71 x 95 and leaves 24 columns at
    // the left; 96 x 76 is scaled up by 1.25 to fill the cell.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thumb.width() << " x " << c.thumb.height());
        // The same file name is rewritten in every case, so each case's thumbnail replaces the one
        // before it.
        const QString path = MakeJpegWithThumbnail(dir, QStringLiteral("photo.jpg"),
                                                   QSize(640, 480), Qt::red, c.thumb, Qt::blue);
        QSize size;
        const QImage cell = DrawThumbnail(path, &size);
        // The reported size is the photo's frame, not the thumbnail's.
        EXPECT_EQ(size, QSize(640, 480));
        ASSERT_EQ(cell.size(), QSize(120, 95));
        int wrong = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                const QColor pixel = cell.pixelColor(x, y);
                // Pixels inside the expected rectangle must be blue and every other pixel exactly
                // white, so a placement off by one pixel or a stretched image gives a nonzero
                // count.
                if (c.place.contains(x, y) ? !IsBlue(pixel) : pixel != QColor(Qt::white))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ExifThumbnailCell, NoCellWithoutAnEmbeddedThumbnail)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(plain, "JPG"));
    const QString exifOnly = dir.filePath(QStringLiteral("exif.jpg"));
    ASSERT_TRUE(MakeCameraJpeg(exifOnly, {.width = 300, .height = 200, .thumbnail = false}));
    const QString png = dir.filePath(QStringLiteral("png.jpg"));
    ASSERT_TRUE(image.save(png, "PNG"));
    const struct {
        QString path;
        QSize size;
    } cases[] = {
        {plain, QSize(320, 200)},
        {exifOnly, QSize(300, 200)},
        {png, QSize(0, 0)},
        {dir.filePath(QStringLiteral("missing.jpg")), QSize(0, 0)},
    };
    for (const auto& c : cases) {
        // Starting from -1 x -1 shows that the size is written on every path. The two real JPEGs
        // report their frame size; a PNG under a .jpg name and a missing file report 0 x 0.
        QSize size(-1, -1);
        EXPECT_TRUE(DrawThumbnail(c.path, &size).isNull()) << c.path.toStdString();
        EXPECT_EQ(size, c.size) << c.path.toStdString();
    }
}

TEST(ExifThumbnailList, AJpegShowsItsEmbeddedThumbnailAndTheFrameSize)
{
    QTemporaryDir dir;
    // A red photo with a blue thumbnail: a decoded photo would show red.
    const QString photo = MakeJpegWithThumbnail(dir, QStringLiteral("big.jpg"), QSize(3000, 2000),
                                                Qt::red, QSize(160, 120), Qt::blue);
    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(plain, "JPG"));

    CThumbsListCtrl list;
    list.OnCreate();
    list.AddFile(photo);
    list.AddFile(plain);
    // Each row is requested twice; the wait below shows that a repeated request still lets the row
    // reach Ready.
    for (int row = 0; row < 2; ++row) {
        RequestImage(list, row);
        RequestImage(list, row);
    }
    ASSERT_TRUE(WaitUntil([&] {
        return list.GetImageState(0) == CThumbsListCtrl::ImageState::Ready &&
               list.GetImageState(1) == CThumbsListCtrl::ImageState::Ready;
    }));
    const QImage cell = list.GetItemImage(0).toImage();
    ASSERT_EQ(cell.size(), QSize(120, 95));
    // The 160 x 120 thumbnail fills rows 2 to 91 of the 120 x 95 cell, so the centre is blue and
    // rows 1 and 92 fall in the white margin.
    EXPECT_TRUE(IsBlue(cell.pixelColor(60, 47))) << cell.pixelColor(60, 47).name().toStdString();
    EXPECT_EQ(cell.pixelColor(60, 1), QColor(Qt::white));
    EXPECT_EQ(cell.pixelColor(60, 92), QColor(Qt::white));
    // The properties come from the frame header; the photo was not decoded.
    EXPECT_EQ(list.GetItemText(0, 2), "3000 x 2000");
    // The size column shows whole kilobytes: the byte count divided by 1024, rounded down.
    EXPECT_EQ(list.GetItemText(0, 1), QStringLiteral("%1 K").arg(QFile(photo).size() / 1024));
    EXPECT_EQ(list.GetItemText(0, 3), photo);
    // A JPEG without one is decoded whole.
    EXPECT_EQ(list.GetItemText(1, 2), "800 x 600  24 Bit");
    // Red at the centre shows this cell came from decoding the photo itself.
    EXPECT_GT(list.GetItemImage(1).toImage().pixelColor(60, 47).red(), 240);
}

// Application segments in front of the frame (XMP, profiles, vendors' data)
// are walked past, never held: the embedded thumbnail and the frame size come
// out as from the plain file, and reading them holds a fraction of the file.
TEST(ExifThumbnailCell, SegmentsInFrontOfTheFrameAreSkippedUnread)
{
    if (!kResidentSizeIsTheHeap)
        GTEST_SKIP() << "the sanitizers' shadow memory is counted in the resident size";
    QTemporaryDir dir;
    const QString plain = MakeJpegWithThumbnail(dir, QStringLiteral("plain.jpg"), QSize(640, 480),
                                                Qt::red, QSize(160, 120), Qt::blue);
    QSize plainSize;
    const QImage plainCell = DrawThumbnail(plain, &plainSize);
    ASSERT_FALSE(plainCell.isNull());
    QFile in(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Each filler segment is an APP2 marker followed by the length 0xFFFF, which counts its own
    // two bytes plus the 65533 filler bytes. One segment is therefore 65537 bytes, and 240 of them
    // come to about 15.7 million bytes.
    const QByteArray segment = QByteArray("\xFF\xE2\xFF\xFF", 4) + QByteArray(65533, 'x');
    const struct {
        const char* name;
        int segments;
        bool beforeExif;
    } cases[] = {{"none.jpg", 0, false}, {"after.jpg", 240, false}, {"before.jpg", 240, true}};
    // This stays 0 until the case without segments sets it, so that case must stay first in the
    // table.
    uint64_t plainPeak = 0; // the first case's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After SOI or after the Exif block.
        const qsizetype exif = bytes.indexOf(QByteArray("\xFF\xE1", 2));
        ASSERT_GT(exif, 0);
        // The two bytes after the 0xFFE1 marker give the segment length, high byte first, and the
        // length counts those two bytes. So the marker's offset + 2 + the length is the first byte
        // after the Exif block.
        const qsizetype exifEnd =
            exif + 2 + ((uchar(bytes[exif + 2]) << 8) | uchar(bytes[exif + 3]));
        QByteArray file = bytes;
        file.insert(c.beforeExif ? 2 : exifEnd, segment.repeated(c.segments));
        const QString path = dir.filePath(c.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        out.close();
        QSize size;
        // Padding must change neither the cell nor the reported size compared with the unpadded
        // file.
        EXPECT_EQ(DrawThumbnail(path, &size), plainCell);
        EXPECT_EQ(size, plainSize);
        // The peak is measured during a second read of the same file, after the output checks
        // above.
        const std::optional<ResidentPeak> peak = PeakWhile([&] {
            QSize ignored;
            return !DrawThumbnail(path, &ignored).isNull();
        });
        ASSERT_TRUE(peak.has_value());
        EXPECT_TRUE(peak->done);
        if (c.segments == 0)
            plainPeak = peak->bytes;
        // The segments add 15 MB to the file.
        EXPECT_LT(peak->bytes, plainPeak + 2 * 1024 * 1024);
    }
}
