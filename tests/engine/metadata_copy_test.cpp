#include <cmath>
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

void PutU32(QByteArray* b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = char(v >> (24 - 8 * i));
}

// A valid RGB display profile (version 2) with Adobe RGB's primaries adapted
// to D50 and a gamma of 2.2, padded by a private tag to at least `minSize`
// bytes so that a large one needs several segments. Another data colour
// space (four characters) makes a profile of that space, its tags unchanged.
QByteArray MakeIccProfile(qsizetype minSize, const char* space = "RGB ")
{
    const auto xyz = [](double x, double y, double z) {
        QByteArray t("XYZ \0\0\0\0", 8);
        t.resize(20);
        PutU32(&t, 8, uint32_t(std::lround(x * 65536)));
        PutU32(&t, 12, uint32_t(std::lround(y * 65536)));
        PutU32(&t, 16, uint32_t(std::lround(z * 65536)));
        return t;
    };
    QByteArray desc("desc\0\0\0\0", 8);
    const QByteArray name("Kadrel test Adobe RGB-like\0", 27);
    desc.resize(12);
    PutU32(&desc, 8, uint32_t(name.size()));
    desc += name + QByteArray(4 + 4 + 2 + 1 + 67, '\0');
    const QByteArray cprt = QByteArray("text\0\0\0\0No copyright\0", 21);
    const QByteArray curve("curv\0\0\0\0\0\0\0\1\2\x33\0\0", 16); // gamma 563/256
    struct Tag {
        const char* signature;
        QByteArray data;
    };
    std::vector<Tag> tags = {
        {"desc", desc},
        {"cprt", cprt},
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.6097, 0.3111, 0.0195)},
        {"gXYZ", xyz(0.2053, 0.6257, 0.0609)},
        {"bXYZ", xyz(0.1492, 0.0632, 0.7446)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
        {"kdPd", QByteArray("data\0\0\0\0\0\0\0\1", 12)},
    };
    const qsizetype tableEnd = 128 + 4 + 12 * qsizetype(tags.size());
    qsizetype used = tableEnd;
    for (const Tag& t : tags)
        used += (t.data.size() + 3) & ~3;
    if (used < minSize) // the padding tag's binary data takes the rest
        tags.back().data += QByteArray(((minSize - used) + 3) & ~3, '\x5A');

    QByteArray profile(tableEnd, '\0');
    PutU32(&profile, 8, 0x02100000);
    profile.replace(12, 12, "mntrRGB XYZ ");
    profile.replace(16, 4, space);
    profile[24] = char(0x07), profile[25] = char(0xEA), profile[27] = 1, profile[29] = 1;
    profile.replace(36, 4, "acsp");
    PutU32(&profile, 68, 0x0000F6D6);
    PutU32(&profile, 72, 0x00010000);
    PutU32(&profile, 76, 0x0000D32D);
    PutU32(&profile, 128, uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const qsizetype entry = 132 + 12 * qsizetype(i);
        profile.replace(entry, 4, tags[i].signature);
        PutU32(&profile, entry + 4, uint32_t(profile.size()));
        PutU32(&profile, entry + 8, uint32_t(tags[i].data.size()));
        profile += tags[i].data;
        profile += QByteArray((4 - profile.size() % 4) % 4, '\0');
    }
    PutU32(&profile, 0, uint32_t(profile.size()));
    return profile;
}

// The APP2 colour profile segments (marker to end) of a JPEG's header, in order.
QList<QByteArray> IccSegments(const QByteArray& jpeg)
{
    QList<QByteArray> segments;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = uint8_t(jpeg[pos + 2]) << 8 | uint8_t(jpeg[pos + 3]);
        if (marker == 0xE2 && jpeg.mid(pos + 4, 12) == QByteArray("ICC_PROFILE\0", 12))
            segments << jpeg.mid(pos, 2 + length);
        pos += 2 + length;
    }
    return segments;
}

// The colour profile as the exiv2 tool puts it together from the file.
QByteArray ProfileOf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/exiv2"), {QStringLiteral("-pC"), path});
    if (!p.waitForFinished(30000))
        return {};
    return p.readAllStandardOutput();
}

// The file with the profile in APP2 segments of at most 65519 bytes of it
// each (the most one segment holds), numbered, right after the SOI.
QByteArray WithIccProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    constexpr qsizetype kChunk = 65519;
    const qsizetype count = (profile.size() + kChunk - 1) / kChunk;
    QByteArray segments;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray chunk = profile.mid(i * kChunk, kChunk);
        const qsizetype length = 2 + 14 + chunk.size();
        segments += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) +
                    QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + chunk;
    }
    return jpeg.left(2) + segments + jpeg.mid(2);
}

void PutLe(QByteArray* b, qsizetype at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        (*b)[at + i] = char(v >> (8 * i));
}

// An 8 x 8 little-endian TIFF of `samples` (1: grey, 3: RGB) 8-bit channels in
// one uncompressed strip, with `profile` in its colour profile tag.
QByteArray TiffWithProfile(int samples, const QByteArray& profile)
{
    constexpr uint32_t kSide = 8;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    constexpr uint16_t kShort = 3, kLong = 4, kUndefined = 7;
    constexpr int kEntries = 11;
    const uint32_t bits = 8 + 2 + 12 * kEntries + 4;
    const uint32_t pixels = bits + 6;
    const uint32_t pixelBytes = kSide * kSide * uint32_t(samples);
    const uint32_t icc = pixels + pixelBytes;
    const Entry entries[kEntries] = {
        {256, kShort, 1, kSide},
        {257, kShort, 1, kSide},
        {258, kShort, uint32_t(samples), samples == 1 ? 8 : bits},
        {259, kShort, 1, 1},
        {262, kShort, 1, samples == 1 ? 1u : 2u},
        {273, kLong, 1, pixels},
        {277, kShort, 1, uint32_t(samples)},
        {278, kShort, 1, kSide},
        {279, kLong, 1, pixelBytes},
        {284, kShort, 1, 1},
        {34675, kUndefined, uint32_t(profile.size()), icc},
    };
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff.resize(pixels);
    PutLe(&tiff, 8, kEntries, 2);
    for (int i = 0; i < kEntries; ++i) {
        const qsizetype at = 10 + 12 * i;
        PutLe(&tiff, at, entries[i].tag, 2);
        PutLe(&tiff, at + 2, entries[i].type, 2);
        PutLe(&tiff, at + 4, entries[i].count, 4);
        PutLe(&tiff, at + 8, entries[i].value, 4);
    }
    PutLe(&tiff, 10 + 12 * kEntries, 0, 4);
    for (int i = 0; i < 3; ++i)
        PutLe(&tiff, bits + 2 * i, 8, 2);
    for (uint32_t i = 0; i < pixelBytes; ++i)
        tiff += char(i * 37 % 251);
    return tiff + profile;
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

TEST_F(MetadataTest, ColourProfileTravelsAsItIs)
{
    struct Case {
        const char* name;
        qsizetype profileSize;
        bool camera; // with Exif, IPTC, XMP and a comment beside the profile
        int segments;
    };
    const Case cases[] = {
        {"small", 600, true, 1},
        {"two-segments", 70000, false, 2},
        {"three-segments", 150000, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromUtf8(c.name) + ".jpg");
        if (c.camera)
            ASSERT_TRUE(MakeCameraJpeg(source, {.comment = "profiled"}));
        else
            ASSERT_TRUE(MakeTestImage(source, 64, 48, RGBQUAD{10, 200, 30, 0}, CXIMAGE_FORMAT_JPG));
        const QByteArray profile = MakeIccProfile(c.profileSize);
        ASSERT_TRUE(WriteBytes(source, WithIccProfile(FileBytes(source), profile)));
        const QList<QByteArray> before = IccSegments(FileBytes(source));
        ASSERT_EQ(before.size(), c.segments);
        ASSERT_TRUE(ProfileOf(source) == profile);

        ConvertOutcome outcome;
        const QString output = Convert(source, &outcome);
        ASSERT_EQ(outcome.result, ConvertResult::Written);
        EXPECT_TRUE(outcome.metadataCopied);
        const QList<QByteArray> after = IccSegments(FileBytes(output));
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(after == before);
        // An independent reader puts the same profile together.
        const QByteArray read = ProfileOf(output);
        EXPECT_TRUE(read == profile) << read.size() << " bytes read";
        if (c.camera)
            ExpectTagsKept(source, output, false);
    }
}

TEST_F(MetadataTest, ColourProfileOfAPngReachesTheJpeg)
{
    // Not a JPEG: the metadata library carries the profile over, to a colour
    // output only.
    const QByteArray profile = MakeIccProfile(600);
    const QString icc = dir.filePath("profile.icc");
    ASSERT_TRUE(WriteBytes(icc, profile));
    const QString source = dir.filePath("profiled.png");
    RunImageMagick("convert", {"-size", "40x30", "xc:orange", "-profile", icc, "PNG24:" + source});
    ASSERT_TRUE(ProfileOf(source) == profile);
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_bGrayscale = grey;
        }
        ConvertOutcome outcome;
        const QString output = Convert(source, &outcome);
        ASSERT_EQ(outcome.result, ConvertResult::Written);
        EXPECT_TRUE(outcome.metadataCopied);
        EXPECT_EQ(IdentifyFormat(output, "%[colorspace]"), grey ? "Gray" : "sRGB");
        EXPECT_EQ(ProfileOf(output), grey ? QByteArray() : profile);
    }
}

TEST_F(MetadataTest, ColourProfileGoesOnlyWithPixelsItDescribes)
{
    const QByteArray rgb = MakeIccProfile(600);
    struct Profile {
        const char* name;
        QByteArray bytes;
        bool fitsColour; // describes three components
        bool fitsGrey;   // describes one
    };
    const Profile profiles[] = {
        {"rgb", rgb, true, false},
        {"grey-split", MakeIccProfile(70000, "GRAY"), false, true},
        {"cmyk-swop-sized", MakeIccProfile(187000, "CMYK"), false, false},
        {"lab", MakeIccProfile(600, "Lab "), false, false},
        {"cut-short", rgb.left(300), false, false},   // declares 600 bytes
        {"header-only", rgb.left(128), false, false}, // no tag count
        {"without-signature", QByteArray(rgb).replace(36, 4, "xxxx"), false, false},
        {"garbage", QByteArray(600, '\x5A'), false, false},
    };
    enum class Output { Colour, GreyOption, GreySource };
    struct Road {
        const char* extension; // .jpg: the segment copy; .tif: the metadata library
        Output output;
    };
    const Road roads[] = {
        {"jpg", Output::Colour}, {"jpg", Output::GreyOption}, {"jpg", Output::GreySource},
        {"tif", Output::Colour}, {"tif", Output::GreyOption}, {"tif", Output::GreySource},
    };
    int n = 0;
    for (const Road& road : roads) {
        for (const Profile& p : profiles) {
            const bool tiff = QByteArray(road.extension) == "tif";
            const bool greySource = road.output == Output::GreySource;
            const bool grey = road.output != Output::Colour;
            SCOPED_TRACE(std::string(p.name) + " " + road.extension + " output " +
                         std::to_string(int(road.output)));
            const QString source = dir.filePath(QString("p%1.").arg(++n) + road.extension);
            if (tiff) {
                ASSERT_TRUE(WriteBytes(source, TiffWithProfile(greySource ? 1 : 3, p.bytes)));
            } else {
                CxImage image(0);
                ASSERT_TRUE(image.Create(64, 48, 24));
                if (greySource) {
                    ASSERT_TRUE(image.GrayScale());
                }
                ASSERT_TRUE(image.Save(source, CXIMAGE_FORMAT_JPG));
                ASSERT_TRUE(WriteBytes(source, WithIccProfile(FileBytes(source), p.bytes)));
            }
            ASSERT_EQ(IdentifyFormat(source, "%[colorspace]"), greySource ? "Gray" : "sRGB");
            {
                std::lock_guard g(OptionsLock());
                theOptions.m_bGrayscale = road.output == Output::GreyOption;
            }

            ConvertOutcome outcome;
            const QString output = Convert(source, &outcome);
            ASSERT_EQ(outcome.result, ConvertResult::Written);
            EXPECT_TRUE(outcome.metadataCopied);
            EXPECT_EQ(IdentifyFormat(output, "%[colorspace]"), grey ? "Gray" : "sRGB");
            const bool kept = grey ? p.fitsGrey : p.fitsColour;
            const QByteArray written = FileBytes(output);
            if (kept) {
                const QByteArray read = ProfileOf(output);
                EXPECT_TRUE(read == p.bytes) << read.size() << " bytes read";
                if (!tiff) {
                    EXPECT_TRUE(IccSegments(written) == IccSegments(FileBytes(source)));
                }
            } else {
                EXPECT_TRUE(IccSegments(written).isEmpty());
                EXPECT_EQ(Tags(output).count("Exif.Image.InterColorProfile"), 0u);
            }
        }
    }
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
