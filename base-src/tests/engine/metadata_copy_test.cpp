/*
 * Runs JPEG fixtures and other sources through ConvertFile and checks what the output keeps, using
 * the exiv2 command-line tool and ImageMagick as independent readers: every metadata key, maker
 * notes, the thumbnail, the comment, resolution and orientation. Each test gets a
 * ScopedDefaultOptions, a temporary folder and a BatchTestHost. SetUp then writes the shared
 * options under OptionsLock before any conversion runs. The width and height of 50 halve each
 * side, as the size check in the first test expects.
 */
#include <gtest/gtest.h>
#include <set>

#include <QProcess>
#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/kit/ximage.h"
#include "support/imagemagick.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// The exiv2 command-line tool as the independent reader.
QString Exiv2Tool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/exiv2"), args);
    // A tool that does not start or runs past 30 seconds gives an empty string, so comparisons
    // fail instead of hanging.
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::set<QString> MetadataKeys(const QString& path)
{
    std::set<QString> keys;
    // The -PEIXk flags print one key per line for Exif, IPTC and XMP. The set drops repeated keys
    // and ignores their order.
    for (const QString& line :
         Exiv2Tool({QStringLiteral("-PEIXk"), path}).split(u'\n', Qt::SkipEmptyParts))
        keys.insert(line.trimmed());
    return keys;
}

QString TagValue(const QString& path, const QString& key)
{
    // The -K flag selects one key and -Pyv prints its type and value. simplified() collapses the
    // spacing so results compare as text such as "Short 300".
    return Exiv2Tool({QStringLiteral("-K"), key, QStringLiteral("-Pyv"), path}).simplified();
}

class MetadataTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    BatchTestHost host;

    void SetUp() override
    {
        // theOptions is shared state, so every write to it takes OptionsLock.
        std::lock_guard g(OptionsLock());
        theOptions.m_nDpiX = 300;
        theOptions.m_nDpiY = 300;
        theOptions.m_nWidth = 50;
        theOptions.m_nHeight = 50;
    }
    // Writes to the source's complete base name with ".jpg" in the test folder; the outcome is
    // handed back only when asked for.
    QString Convert(const QString& source, ConvertOutcome* outcome = nullptr)
    {
        const QString output = dir.filePath(QFileInfo(source).completeBaseName() + ".jpg");
        const ConvertOutcome o = ConvertFile(host, source, output);
        if (outcome)
            *outcome = o;
        return output;
    }
};

TEST_F(MetadataTest, CameraJpegsKeepEveryTagThumbnailAndMakerNote)
{
    struct Case {
        const char* file;
        const char* makerNoteKey; // a key only the maker note holds; "" when none
    };
    const Case cases[] = {
        {"canon-ixus.jpg", "Exif.Canon.ModelID"},
        {"DSCN0010.jpg", "Exif.Nikon3.Quality"},
        {"canon_hdr_NO.jpg", "Exif.Canon.ModelID"},
        {"iptc.jpg", ""},
        {"BlueSquare.jpg", ""},
        {"sanyo-vpcsx550.jpg", ""},
        {"Samsung_Digimax_i50_MP3.jpg", ""},
        {"kodak-dc210.jpg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = kFixtures + "/jpeg-exif/" + c.file;
        ConvertOutcome outcome;
        const QString output = Convert(source, &outcome);
        ASSERT_EQ(outcome.result, ConvertResult::Written);
        // A written file alone is not enough: the metadata step must report that it copied the
        // metadata.
        EXPECT_TRUE(outcome.metadataCopied);

        const std::set<QString> before = MetadataKeys(source);
        const std::set<QString> after = MetadataKeys(output);
        ASSERT_FALSE(before.empty());
        // Every source key must appear in the output; extra keys in the output, such as added
        // resolution tags, are allowed.
        for (const QString& key : before)
            EXPECT_EQ(after.count(key), 1u) << key.toStdString();
        // An empty makerNoteKey means the case has no maker-note key to check.
        if (*c.makerNoteKey) {
            EXPECT_EQ(after.count(QString::fromUtf8(c.makerNoteKey)), 1u);
        }

        // The resolution comes from the 300 dpi options, not from the source's own tags.
        EXPECT_EQ(TagValue(output, "Exif.Image.XResolution"), "Short 300");
        EXPECT_EQ(TagValue(output, "Exif.Image.YResolution"), "Short 300");
        // The embedded thumbnail travels whole.
        EXPECT_EQ(TagValue(output, "Exif.Thumbnail.JPEGInterchangeFormatLength"),
                  TagValue(source, "Exif.Thumbnail.JPEGInterchangeFormatLength"));
        // The -pc flag prints the JPEG comment, which must come through unchanged.
        EXPECT_EQ(Exiv2Tool({"-pc", output}), Exiv2Tool({"-pc", source}));
        // And the pixels are those of the conversion.
        const QString size = IdentifyFormat(source, "%w %h");
        const QStringList wh = size.split(u' ');
        ASSERT_EQ(wh.size(), 2);
        // Integer halving: a 640 by 480 source would have to give "320 240".
        EXPECT_EQ(IdentifyFormat(output, "%w %h"),
                  QStringLiteral("%1 %2").arg(wh[0].toInt() / 2).arg(wh[1].toInt() / 2));
    }
}

TEST_F(MetadataTest, ThumbnailBytesAreTheSource)
{
    const QString source = kFixtures + "/jpeg-exif/sanyo-vpcsx550.jpg";
    const QString output = Convert(source);
    // Both extract to the same name in their own folders.
    QTemporaryDir fromSource, fromOutput;
    // The -et flag extracts the thumbnail into the -l folder under a name taken from the file's
    // base name. Source and output share that base name, so each needs its own folder.
    Exiv2Tool({"-et", "-l", fromSource.path(), source});
    Exiv2Tool({"-et", "-l", fromOutput.path(), output});
    const QByteArray a = FileBytes(fromSource.filePath("sanyo-vpcsx550-thumb.jpg"));
    const QByteArray b = FileBytes(fromOutput.filePath("sanyo-vpcsx550-thumb.jpg"));
    // Guards against both extractions failing: two empty arrays would otherwise compare equal.
    EXPECT_GT(a.size(), 13000);
    EXPECT_EQ(a, b);
}

TEST_F(MetadataTest, ResolutionTagsAreAddedWhenTheSourceHasNone)
{
    const QString source = dir.filePath("plain.jpg");
    ASSERT_TRUE(MakeTestImage(source, 64, 48, RGBQUAD{10, 200, 30, 0}, CXIMAGE_FORMAT_JPG));
    // The output needs another folder because its name "plain.jpg" is the same as the source's.
    QTemporaryDir out;
    const QString output = out.filePath("plain.jpg");
    ASSERT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
    EXPECT_EQ(TagValue(output, "Exif.Image.XResolution"), "Short 300");
}

TEST_F(MetadataTest, OwnFolderKeepsTheMetadataOfTheFileItReplaces)
{
    // "Overwrite original files" with the same format: output and source are one path.
    const QString source = dir.filePath("own.jpg");
    ASSERT_TRUE(QFile::copy(kFixtures + "/jpeg-exif/iptc.jpg", source));
    // Source and output are the same path, so the metadata has to be read before the file is
    // replaced.
    ASSERT_EQ(ConvertFile(host, source, source).result, ConvertResult::Written);
    // The new pixel size, the old IPTC city and the new resolution together show one file with the
    // converted image and the kept metadata.
    EXPECT_EQ(IdentifyFormat(source, "%w %h"), "320 240");
    EXPECT_EQ(TagValue(source, "Iptc.Application2.City"), "String Budapest");
    EXPECT_EQ(TagValue(source, "Exif.Image.XResolution"), "Short 300");
}

TEST_F(MetadataTest, AutoRotatedOutputSaysItIsUpright)
{
    {
        std::lock_guard g(OptionsLock());
        // At 100 percent the size changes only through rotation. The Exif orientation 6 needs a
        // quarter turn, after which the tag must say 1 so viewers do not turn the image again.
        theOptions.m_bAutoRotate = true;
        theOptions.m_nWidth = 100;
        theOptions.m_nHeight = 100;
    }
    const QString output = Convert(kFixtures + "/orientation/Landscape_6.jpg");
    EXPECT_EQ(IdentifyFormat(output, "%w %h"), "1800 1200");
    EXPECT_EQ(TagValue(output, "Exif.Image.Orientation"), "Short 1");
}

TEST_F(MetadataTest, MalformedExifStillGivesTheImage)
{
    QByteArray bytes = FileBytes(kFixtures + "/jpeg-exif/canon-ixus.jpg");
    // The TIFF header starts right after the six-byte "Exif\0\0" identifier.
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
    ASSERT_GT(exif, 0);
    // Break the TIFF header and the first IFD's entry count and offsets.
    for (qsizetype i = exif + 6; i < exif + 6 + 64; ++i)
        bytes[i] = char(0xEE);
    const QString source = dir.filePath("broken.jpg");
    ASSERT_TRUE(WriteBytes(source, bytes));
    QTemporaryDir out;
    const QString output = out.filePath("broken.jpg");
    const ConvertOutcome outcome = ConvertFile(host, source, output);
    ASSERT_EQ(outcome.result, ConvertResult::Written);
    EXPECT_EQ(IdentifyFormat(output, "%m %w %h"), "JPEG 320 240");
    // However the metadata step handles the broken block, no temporary file may stay in the output
    // folder.
    EXPECT_TRUE(LeftoverTemporaries(out.path()).isEmpty());
}

TEST_F(MetadataTest, SourcesTheLibraryCannotReadStillGiveTheJpeg)
{
    const QString bmp = dir.filePath("plain.bmp");
    ASSERT_TRUE(MakeTestImage(bmp, 40, 30, RGBQUAD{1, 2, 3, 0}, CXIMAGE_FORMAT_BMP));
    const QString png = kFixtures + "/png/basn2c08.png";
    // The BMP and the PNG are converted into separate folders, and each must still give a JPEG.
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
