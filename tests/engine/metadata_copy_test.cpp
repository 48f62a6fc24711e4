#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <map>
#include <optional>
#include <string>

#include <QProcess>
#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/jpeg_metadata_segments.h"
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

// The XMP packet of a JPEG's header (the payload of its XMP segment after the
// name); empty when it has none.
QByteArray XmpPacket(const QByteArray& jpeg)
{
    const QByteArray name("http://ns.adobe.com/xap/1.0/\0", 29);
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = uint8_t(jpeg[pos + 2]) << 8 | uint8_t(jpeg[pos + 3]);
        if (marker == 0xE1 && jpeg.mid(pos + 4, name.size()) == name)
            return jpeg.mid(pos + 4 + name.size(), length - 2 - name.size());
        pos += 2 + length;
    }
    return {};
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

// The TIFF fixture with its XMP packet, which it stores in place, replaced by
// one of the same length: its creator tool under `xmpPrefix` for the XMP
// namespace, and a note under `prefix` for the namespace `uri`.
QByteArray WithXmpPacket(const QByteArray& tiff, const QString& xmpPrefix, const QString& prefix,
                         const QString& uri)
{
    const QByteArray end("</x:xmpmeta>");
    const qsizetype start = tiff.indexOf("<x:xmpmeta");
    const qsizetype stop = tiff.indexOf(end, start) + end.size();
    if (start < 0 || stop < end.size())
        return {};
    QByteArray packet =
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:%1=\"http://ns.adobe.com/xap/1.0/\" "
                       "xmlns:%2=\"%3\"><%1:CreatorTool>Pixelmator 3.6</%1:CreatorTool>"
                       "<%2:Note>%2</%2:Note></rdf:Description></rdf:RDF>")
            .arg(xmpPrefix, prefix, uri)
            .toUtf8();
    if (packet.size() + end.size() > stop - start)
        return {};
    packet += QByteArray(stop - start - packet.size() - end.size(), ' ') + end;
    return tiff.left(start) + packet + tiff.mid(stop);
}

// Every worker copies XMP at once, round after round, from sources whose
// packets name namespaces the metadata library has not met yet, or known ones
// under other prefixes: each output carries the packet a lone worker writes
// for its source, never none and never one with its namespaces renamed.
TEST_F(MetadataTest, XmpIsKeptWithEveryWorkerAtOnce)
{
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nWidth = 100;
        theOptions.m_nHeight = 100;
    }
    constexpr int kWorkers = 16;
    constexpr int kRounds = 10;
    const QByteArray fixture = FileBytes(kFixtures + "/tiff/tiff_16bit_RGBa.tiff");
    ASSERT_FALSE(fixture.isEmpty());
    const auto run = [&](int workers, const QString& folder) {
        host.destination = folder;
        BatchRun::Settings settings;
        settings.workersPerGroup = workers;
        BatchRun batch(host, settings);
        EXPECT_EQ(batch.OnStart(), StartOutcome::Started);
        batch.Wait();
    };
    struct Source {
        QString path;
        QString folder;    // where the many workers wrote it
        QString xmpPrefix; // of the XMP namespace in the source, kept by the output
    };
    std::vector<Source> sources;
    for (int round = 0; round < kRounds; ++round) {
        const QString folder = outDir.filePath(QStringLiteral("round%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString shared = QStringLiteral("http://kadrel.test/shared%1/").arg(round);
        QStringList paths;
        for (int i = 0; i < 2 * kWorkers; ++i) {
            const QString own = QStringLiteral("r%1s%2").arg(round).arg(i);
            QByteArray bytes;
            const QString xmpPrefix = i % 4 == 2 ? "xap" : "xmp";
            switch (i % 4) {
            case 0: // as it is
                bytes = fixture;
                break;
            case 1: // a namespace of its own
                bytes = WithXmpPacket(fixture, "xmp", own, "http://kadrel.test/" + own + "/");
                break;
            case 2: // the XMP namespace under its old prefix, and one shared by the round
                bytes = WithXmpPacket(fixture, "xap", QStringLiteral("ka%1").arg(round), shared);
                break;
            default: // the shared namespace under another prefix
                bytes = WithXmpPacket(fixture, "xmp", QStringLiteral("kb%1").arg(round), shared);
                break;
            }
            ASSERT_FALSE(bytes.isEmpty());
            paths << dir.filePath(own + ".tiff");
            ASSERT_TRUE(WriteBytes(paths.back(), bytes));
            host.addPath(paths.back());
            sources.push_back({paths.back(), folder, xmpPrefix});
        }
        run(kWorkers, folder);
        for (const QString& path : paths)
            host.removePath(path);
    }
    // The same sources one at a time.
    const QString alone = outDir.filePath("alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    for (const Source& source : sources)
        host.addPath(source.path);
    run(1, alone);
    for (const Source& source : sources) {
        SCOPED_TRACE(source.path.toStdString());
        const QString name = QFileInfo(source.path).completeBaseName() + ".jpg";
        const QByteArray expected = XmpPacket(FileBytes(alone + u'/' + name));
        EXPECT_TRUE(
            expected.contains(source.xmpPrefix.toUtf8() + ":CreatorTool=\"Pixelmator 3.6\""))
            << expected.toStdString();
        EXPECT_EQ(XmpPacket(FileBytes(source.folder + u'/' + name)), expected);
    }
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>(kRounds + 1, 0));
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

// One APP2 colour profile segment: `data` as chunk `sequence` of `count`.
QByteArray IccChunk(const QByteArray& data, int sequence, int count)
{
    const qsizetype length = 2 + 14 + data.size();
    return QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) +
           QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + data;
}

// The profile's segments as WithIccProfile writes them (at most 65519 bytes each).
QList<QByteArray> IccChunks(const QByteArray& profile)
{
    constexpr qsizetype kChunk = 65519;
    const int count = int((profile.size() + kChunk - 1) / kChunk);
    QList<QByteArray> chunks;
    for (int i = 0; i < count; ++i)
        chunks << IccChunk(profile.mid(i * kChunk, kChunk), i + 1, count);
    return chunks;
}

// The colour profile as libjpeg reads it from the file (jpeg_read_icc_profile):
// nullopt when it refuses the segments, empty when there are none.
std::optional<QByteArray> LibjpegProfile(const QByteArray& jpeg)
{
    struct Errors {
        jpeg_error_mgr base;
        jmp_buf escape;
    } errors;
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<Errors*>(common->err)->escape, 1);
    };
    errors.base.output_message = [](j_common_ptr) {};
    JOCTET* data = nullptr;
    unsigned int size = 0;
    std::optional<QByteArray> profile;
    if (setjmp(errors.escape) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
            if (jpeg_read_icc_profile(&info, &data, &size))
                profile = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
            else if (errors.base.num_warnings == 0)
                profile = QByteArray();
        }
    }
    std::free(data);
    jpeg_destroy_decompress(&info);
    return profile;
}

// An Exif block's TIFF structure (little-endian): an ImageDescription, Make,
// and the colour profile tag holding `profile` when it is not empty; the
// description pads the block to `size` bytes when that is more. No resolution
// tags: the copy has to add them.
QByteArray ExifWithProfile(const QByteArray& profile, qsizetype size = 0)
{
    const auto build = [&](qsizetype padding) {
        struct Entry {
            uint16_t tag, type;
            QByteArray value;
        };
        std::vector<Entry> entries = {{0x010E, 2, QByteArray(padding, 'd') + '\0'},
                                      {0x010F, 2, QByteArray("Kadrel test camera\0", 19)}};
        if (!profile.isEmpty())
            entries.push_back({0x8773, 7, profile});
        QByteArray tiff("II*\0\x08\0\0\0", 8);
        tiff.resize(8 + 2 + 12 * qsizetype(entries.size()) + 4);
        PutLe(&tiff, 8, uint32_t(entries.size()), 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            const qsizetype at = 10 + 12 * qsizetype(i);
            PutLe(&tiff, at, entries[i].tag, 2);
            PutLe(&tiff, at + 2, entries[i].type, 2);
            PutLe(&tiff, at + 4, uint32_t(entries[i].value.size()), 4);
            PutLe(&tiff, at + 8, uint32_t(tiff.size()), 4);
            tiff += entries[i].value;
            if (tiff.size() & 1)
                tiff += '\0';
        }
        PutLe(&tiff, 10 + 12 * qsizetype(entries.size()), 0, 4);
        return tiff;
    };
    const QByteArray small = build(8);
    return size > small.size() ? build(8 + size - small.size()) : small;
}

// A 64 x 48 JPEG with the Exif block `tiff` (none when empty) and then the
// segments, right after the SOI.
QByteArray JpegWith(const QByteArray& tiff, const QList<QByteArray>& segments)
{
    CxImage image(0);
    if (!image.Create(64, 48, 24))
        return {};
    QByteArray encoded;
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("plain.jpg");
        if (!image.Save(path, CXIMAGE_FORMAT_JPG))
            return {};
        encoded = FileBytes(path);
    }
    QByteArray head;
    if (!tiff.isEmpty()) {
        const qsizetype length = 2 + 6 + tiff.size();
        head += QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) +
                QByteArray("Exif\0\0", 6) + tiff;
    }
    for (const QByteArray& segment : segments)
        head += segment;
    return encoded.left(2) + head + encoded.mid(2);
}

// The size of an Exif block so full that the resolution tags do not fit
// beside it in one segment: the copy then goes through the metadata library.
constexpr qsizetype kFullExif = 0xFFFF - 2 - 6 - 20;

bool TakesTheLibraryRoad(const QByteArray& source)
{
    QByteArray out;
    const QByteArray encoded = JpegWith({}, {});
    return CopyJpegMetadataSegments(
               reinterpret_cast<const uint8_t*>(source.constData()), size_t(source.size()),
               reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size()),
               MetadataSettings{}, &out) == SegmentCopyResult::ExifTooLarge;
}

// Of the colour profile segments, exactly one whole profile that fits the
// output goes with it, or none: readers refuse a set with a second profile, a
// repeated chunk or a missing one, and would show the pixels through a
// profile of other channels.
TEST_F(MetadataTest, OneWholeFittingColourProfileGoesWithTheOutput)
{
    const QByteArray rgb = MakeIccProfile(600);
    const QByteArray cmyk = MakeIccProfile(600, "CMYK");
    const QByteArray grey = MakeIccProfile(600, "GRAY");
    const QByteArray large = MakeIccProfile(150000); // three chunks
    const QList<QByteArray> l = IccChunks(large);
    ASSERT_EQ(l.size(), 3);
    // A profile in two chunks labelled as the first two of five: the bytes
    // there are as many as the profile says it has, but the set is not whole.
    const QList<QByteArray> two = IccChunks(MakeIccProfile(100000));
    ASSERT_EQ(two.size(), 2);
    const QList<QByteArray> twoOfFive = {IccChunk(two[0].mid(18), 1, 5),
                                         IccChunk(two[1].mid(18), 2, 5)};
    // Chunk 2 of the large profile, saying there are four.
    const QByteArray twoOfFour = IccChunk(l[1].mid(18), 2, 4);
    struct Case {
        const char* name;
        QList<QByteArray> segments;
        bool greyOutput;
        QByteArray expected; // the profile the output carries; empty: none
    };
    const Case cases[] = {
        {"single fitting", IccChunks(rgb), false, rgb},
        {"fitting, then unfitting", IccChunks(rgb) + IccChunks(cmyk), false, rgb},
        {"unfitting, then fitting", IccChunks(cmyk) + IccChunks(rgb), false, rgb},
        {"duplicated chunk 1/3", {l[0], l[0], l[1], l[2]}, false, large},
        {"duplicated chunk 2/3", {l[0], l[1], l[1], l[2]}, false, large},
        {"chunks out of order", {l[0], l[2], l[1]}, false, large},
        {"incomplete set 1/5 and 2/5", twoOfFive, false, {}},
        {"incomplete set, then a whole one", twoOfFive + IccChunks(rgb), false, rgb},
        {"chunk 2 before chunk 1", {l[1], l[0], l[2]}, false, large},
        {"inconsistent counts", {l[0], twoOfFour, l[2]}, false, {}},
        {"unfitting only", IccChunks(cmyk), false, {}},
        {"grey output, RGB profile", IccChunks(rgb), true, {}},
        {"grey output, RGB and grey profiles", IccChunks(rgb) + IccChunks(grey), true, grey},
    };
    for (const bool library : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (library ? ", library road" : ", segment road"));
            const QByteArray sourceBytes =
                JpegWith(ExifWithProfile({}, library ? kFullExif : 0), c.segments);
            ASSERT_EQ(TakesTheLibraryRoad(sourceBytes), library);
            const QString source = dir.filePath("shape.jpg");
            ASSERT_TRUE(WriteBytes(source, sourceBytes));
            {
                std::lock_guard g(OptionsLock());
                theOptions.m_bGrayscale = c.greyOutput;
            }
            ConvertOutcome outcome;
            const QString output = Convert(source, &outcome);
            ASSERT_EQ(outcome.result, ConvertResult::Written);
            EXPECT_TRUE(outcome.metadataCopied);
            const QByteArray written = FileBytes(output);
            EXPECT_EQ(IdentifyFormat(output, "%[colorspace]"), c.greyOutput ? "Gray" : "sRGB");

            const std::optional<QByteArray> read = LibjpegProfile(written);
            EXPECT_TRUE(read.has_value()) << "libjpeg refuses the output's profile segments";
            EXPECT_TRUE(read.value_or("<refused>") == c.expected);
            const QList<QByteArray> segments = IccSegments(written);
            if (!library) { // copied as they were, in sequence order
                EXPECT_TRUE(segments == IccChunks(c.expected)) << segments.size() << " segments";
                continue;
            }
            // The library cuts the profile its own way: one count, each number once.
            QList<int> sequence;
            for (const QByteArray& segment : segments) {
                ASSERT_GE(segment.size(), 18);
                EXPECT_EQ(int(uint8_t(segment[17])), segments.size());
                sequence << int(uint8_t(segment[16]));
            }
            std::sort(sequence.begin(), sequence.end());
            for (int i = 0; i < sequence.size(); ++i)
                EXPECT_EQ(sequence[i], i + 1);
        }
    }
}

// The Exif block's own colour profile tag goes with the block only when its
// profile fits the output, on either road: a viewer would show a three- or
// one-channel output through a CMYK profile. The rest of the block stays.
TEST_F(MetadataTest, TheExifColourProfileTagGoesOnlyWithPixelsItDescribes)
{
    const QByteArray rgb = MakeIccProfile(600);
    const struct {
        const char* name;
        QByteArray profile;
        bool fitsColour;
        bool fitsGrey;
    } profiles[] = {
        {"rgb", rgb, true, false},
        {"grey", MakeIccProfile(600, "GRAY"), false, true},
        {"cmyk", MakeIccProfile(600, "CMYK"), false, false},
        {"cut short", rgb.left(300), false, false},
        {"garbage", QByteArray(600, '\x5A'), false, false},
    };
    for (const bool library : {false, true}) {
        for (const auto& p : profiles) {
            for (const bool grey : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + (grey ? ", grey output" : ", colour output") +
                             (library ? ", library road" : ", segment road"));
                const QByteArray sourceBytes =
                    JpegWith(ExifWithProfile(p.profile, library ? kFullExif : 0), {});
                ASSERT_EQ(TakesTheLibraryRoad(sourceBytes), library);
                const QString source = dir.filePath("tagged.jpg");
                ASSERT_TRUE(WriteBytes(source, sourceBytes));
                ASSERT_EQ(Tags(source).count("Exif.Image.InterColorProfile"), 1u);
                {
                    std::lock_guard g(OptionsLock());
                    theOptions.m_bGrayscale = grey;
                }
                ConvertOutcome outcome;
                const QString output = Convert(source, &outcome);
                ASSERT_EQ(outcome.result, ConvertResult::Written);
                EXPECT_TRUE(outcome.metadataCopied);
                const Listing tags = Tags(output);
                const bool kept = grey ? p.fitsGrey : p.fitsColour;
                EXPECT_EQ(tags.count("Exif.Image.InterColorProfile"), kept ? 1u : 0u);
                if (kept) {
                    EXPECT_EQ(tags.find("Exif.Image.InterColorProfile")->second,
                              Tags(source).find("Exif.Image.InterColorProfile")->second);
                }
                EXPECT_EQ(TagValue(output, "Exif.Image.Make"), "Ascii Kadrel test camera");
                EXPECT_EQ(TagValue(output, "Exif.Image.XResolution"), "Short 300");
                EXPECT_EQ(TagValue(output, "Exif.Image.YResolution"), "Short 300");
            }
        }
    }
}

} // namespace
