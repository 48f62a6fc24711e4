#include <gtest/gtest.h>
#include <map>
#include <string>

#include <QProcess>
#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/kit/ximage.h"
#include "support/camera_jpeg.h"
#include "support/imagemagick.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);
using Listing = std::multimap<std::string, std::string>;

// The exiv2 command-line tool as the independent reader.
QString Exiv2Tool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/exiv2"), args);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What `exiv2 -pa` lists: key -> type, count and value.
Listing Tags(const QString& path)
{
    Listing tags;
    for (const QString& line : Exiv2Tool({"-pa", path}).split(u'\n', Qt::SkipEmptyParts)) {
        const QString key = line.section(u' ', 0, 0);
        tags.emplace(key.toStdString(), line.mid(key.size()).simplified().toStdString());
    }
    return tags;
}

QString TagValue(const QString& path, const QString& key)
{
    return Exiv2Tool({QStringLiteral("-K"), key, QStringLiteral("-Pyv"), path}).simplified();
}

// The IFD1 thumbnail as exiv2 extracts it; empty when there is none.
QByteArray Thumbnail(const QString& path)
{
    QTemporaryDir into;
    Exiv2Tool({"-et", "-l", into.path(), path});
    return FileBytes(into.filePath(QFileInfo(path).completeBaseName() + "-thumb.jpg"));
}

// Every tag of the source is in the output with its value, and nothing else
// is: only the resolution (and, when the pixels were turned upright, the
// orientation) carries the conversion's value.
void ExpectTagsKept(const QString& source, const QString& output, bool turnedUpright)
{
    const Listing before = Tags(source);
    ASSERT_GT(before.count("Exif.Image.Make") + before.count("Iptc.Application2.City"), 0u);
    Listing expected = before;
    expected.erase("Exif.Image.XResolution");
    expected.erase("Exif.Image.YResolution");
    expected.emplace("Exif.Image.XResolution", "Short 1 300");
    expected.emplace("Exif.Image.YResolution", "Short 1 300");
    if (turnedUpright && expected.erase("Exif.Image.Orientation"))
        expected.emplace("Exif.Image.Orientation", "Short 1 top, left");
    EXPECT_EQ(Tags(output), expected);
    EXPECT_EQ(Exiv2Tool({"-pc", output}), Exiv2Tool({"-pc", source}));
    EXPECT_EQ(Thumbnail(output), Thumbnail(source));
}

// The file with the payload of its first segment that starts with `id`
// replaced by id + `body`.
QByteArray WithSegmentBody(const QByteArray& jpeg, const QByteArray& id, const QByteArray& body)
{
    const qsizetype at = jpeg.indexOf(id);
    if (at < 4)
        return {};
    const qsizetype start = at - 4;
    const qsizetype length = uint8_t(jpeg[start + 2]) << 8 | uint8_t(jpeg[start + 3]);
    const qsizetype newLength = id.size() + body.size() + 2;
    return jpeg.left(start + 2) + char(newLength >> 8) + char(newLength & 0xFF) + id + body +
           jpeg.mid(start + 2 + length);
}

class MetadataTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    QTemporaryDir outDir;
    BatchTestHost host;

    void SetUp() override
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nDpiX = 300;
        theOptions.m_nDpiY = 300;
        theOptions.m_nWidth = 50;
        theOptions.m_nHeight = 50;
    }
    QString Convert(const QString& source, ConvertOutcome* outcome = nullptr)
    {
        const QString output = outDir.filePath(QFileInfo(source).completeBaseName() + ".jpg");
        const ConvertOutcome o = ConvertFile(host, source, output);
        if (outcome)
            *outcome = o;
        return output;
    }
};

TEST_F(MetadataTest, CameraFilesKeepEveryTagThumbnailAndMakerNote)
{
    using MakerNote = CameraJpegOptions::MakerNote;
    struct Case {
        const char* name;
        CameraJpegOptions camera;
        bool autoRotate = false;
        const char* makerNoteKey = ""; // a key only the parsed maker note gives
    };
    const Case cases[] = {
        {"olympus",
         {.makerNote = MakerNote::Olympus, .comment = "Taken on a test day"},
         false,
         "Exif.Olympus2.CameraID"},
        {"nikon", {.bigEndian = true, .makerNote = MakerNote::Nikon}, false, "Exif.Nikon3.Quality"},
        {"turned", {.bigEndian = true, .orientation = 6}, true},
        {"turned-kept", {.orientation = 8}, false},
        {"no-resolution", {.resolution = false, .xmp = false}},
        {"no-thumbnail", {.bigEndian = true, .thumbnail = false, .iptc = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromUtf8(c.name) + ".jpg");
        ASSERT_TRUE(MakeCameraJpeg(source, c.camera));
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_bAutoRotate = c.autoRotate;
        }
        ConvertOutcome outcome;
        const QString output = Convert(source, &outcome);
        ASSERT_EQ(outcome.result, ConvertResult::Written);
        EXPECT_TRUE(outcome.metadataCopied);

        ExpectTagsKept(source, output, c.autoRotate);
        EXPECT_EQ(Thumbnail(source).size() > 5000, c.camera.thumbnail);
        if (*c.makerNoteKey) {
            EXPECT_EQ(Tags(output).count(c.makerNoteKey), 1u);
            EXPECT_TRUE(FileBytes(output).contains(CameraMakerNote(c.camera.makerNote)));
        }
        // And the pixels are those of the conversion.
        const bool across = c.autoRotate && c.camera.orientation >= 5;
        EXPECT_EQ(IdentifyFormat(output, "%w %h"), across ? "120 160" : "160 120");
    }
}

TEST_F(MetadataTest, IptcFixtureKeepsEveryTag)
{
    const QString source = kFixtures + "/jpeg-exif/iptc.jpg";
    const QString output = Convert(source);
    ExpectTagsKept(source, output, false);
}

TEST_F(MetadataTest, BrokenXmpCostsOnlyItself)
{
    const QString source = dir.filePath("xmp.jpg");
    ASSERT_TRUE(MakeCameraJpeg(
        source, {.makerNote = CameraJpegOptions::MakerNote::Olympus, .comment = "note"}));
    // The XMP toolkit refuses a packet with a property given twice.
    const QByteArray id("http://ns.adobe.com/xap/1.0/\0", 29);
    const QByteArray packet = Exiv2Tool({"-pX", source}).toUtf8();
    const qsizetype title = packet.indexOf("<dc:title>");
    const qsizetype titleEnd = packet.indexOf("</dc:title>") + 11;
    ASSERT_GT(title, 0);
    const QByteArray broken =
        packet.left(titleEnd) + packet.mid(title, titleEnd - title) + packet.mid(titleEnd);
    const QByteArray bytes = WithSegmentBody(FileBytes(source), id, broken);
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(WriteBytes(source, bytes));

    ConvertOutcome outcome;
    const QString output = Convert(source, &outcome);
    ASSERT_EQ(outcome.result, ConvertResult::Written);
    ExpectTagsKept(source, output, false);
    EXPECT_EQ(Tags(output).count("Exif.Olympus2.CameraID"), 1u);
    // The packet itself travels as it was.
    EXPECT_TRUE(FileBytes(output).contains(id + broken));
}

TEST_F(MetadataTest, BrokenExifCostsOnlyItself)
{
    const QString source = dir.filePath("exif.jpg");
    ASSERT_TRUE(MakeCameraJpeg(source, {.comment = "still here"}));
    // What the output should list: the source's IPTC and XMP, and its resolution.
    Listing expected;
    for (const auto& [key, value] : Tags(source))
        if (key.rfind("Exif.", 0) != 0)
            expected.emplace(key, value);
    ASSERT_EQ(expected.count("Iptc.Application2.City"), 1u);
    ASSERT_EQ(expected.count("Xmp.dc.title"), 1u);
    const QString xmp = Exiv2Tool({"-pX", source});

    QByteArray bytes = FileBytes(source);
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
    ASSERT_GT(exif, 0);
    // Break the TIFF header and the first directory's entry count and offsets.
    for (qsizetype i = exif + 6; i < exif + 6 + 64; ++i)
        bytes[i] = char(0xEE);
    ASSERT_TRUE(WriteBytes(source, bytes));

    ConvertOutcome outcome;
    const QString output = Convert(source, &outcome);
    ASSERT_EQ(outcome.result, ConvertResult::Written);
    EXPECT_EQ(IdentifyFormat(output, "%m %w %h"), "JPEG 160 120");
    EXPECT_TRUE(LeftoverTemporaries(outDir.path()).isEmpty());
    // In place of the broken block: one that says the resolution.
    expected.emplace("Exif.Image.XResolution", "Short 1 300");
    expected.emplace("Exif.Image.YResolution", "Short 1 300");
    EXPECT_EQ(Tags(output), expected);
    EXPECT_EQ(Exiv2Tool({"-pX", output}), xmp);
    EXPECT_EQ(Exiv2Tool({"-pc", output}).trimmed(), "still here");
}

TEST_F(MetadataTest, ResolutionTagsAreAddedWhenTheSourceHasNone)
{
    const QString source = dir.filePath("plain.jpg");
    ASSERT_TRUE(MakeTestImage(source, 64, 48, RGBQUAD{10, 200, 30, 0}, CXIMAGE_FORMAT_JPG));
    const QString output = Convert(source);
    EXPECT_EQ(TagValue(output, "Exif.Image.XResolution"), "Short 300");
    EXPECT_EQ(TagValue(output, "Exif.Image.YResolution"), "Short 300");
}

TEST_F(MetadataTest, OwnFolderKeepsTheMetadataOfTheFileItReplaces)
{
    // "Overwrite original files" with the same format: output and source are one path.
    const QString source = dir.filePath("own.jpg");
    ASSERT_TRUE(QFile::copy(kFixtures + "/jpeg-exif/iptc.jpg", source));
    ASSERT_EQ(ConvertFile(host, source, source).result, ConvertResult::Written);
    EXPECT_EQ(IdentifyFormat(source, "%w %h"), "320 240");
    EXPECT_EQ(TagValue(source, "Iptc.Application2.City"), "String Budapest");
    EXPECT_EQ(TagValue(source, "Exif.Image.XResolution"), "Short 300");
}

TEST_F(MetadataTest, AutoRotatedOutputSaysItIsUpright)
{
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bAutoRotate = true;
        theOptions.m_nWidth = 100;
        theOptions.m_nHeight = 100;
    }
    const QString output = Convert(kFixtures + "/orientation/Landscape_6.jpg");
    EXPECT_EQ(IdentifyFormat(output, "%w %h"), "180 120");
    EXPECT_EQ(TagValue(output, "Exif.Image.Orientation"), "Short 1");
}

TEST_F(MetadataTest, SourcesTheLibraryCannotReadStillGiveTheJpeg)
{
    const QString bmp = dir.filePath("plain.bmp");
    ASSERT_TRUE(MakeTestImage(bmp, 40, 30, RGBQUAD{1, 2, 3, 0}, CXIMAGE_FORMAT_BMP));
    const QString png = kFixtures + "/png/basn2c08.png";
    for (const QString& source : {bmp, png}) {
        QTemporaryDir out;
        const QString output = out.filePath("x.jpg");
        EXPECT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
        EXPECT_TRUE(IdentifyFormat(output, "%m").startsWith("JPEG"));
    }
    // With the original format a PNG stays a PNG: no metadata step.
    host.format = QStringLiteral("Use the original format");
    QTemporaryDir out;
    const ConvertOutcome o = ConvertFile(host, png, out.filePath("x.png"));
    EXPECT_EQ(o.result, ConvertResult::Written);
    EXPECT_FALSE(o.metadataCopied);
}

} // namespace
