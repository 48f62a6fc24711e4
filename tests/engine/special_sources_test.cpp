#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/options_record.h"
#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/image_operations.h"
#include "engine/jpeg_probe.h"
#include "engine/kit/ximage.h"
#include "engine/metadata_copy.h"
#include "engine/preview_conversion.h"
#include "support/special_files.h"

// Every reader of the engine takes a FIFO, socket or device (or a link to one)
// for a file that could not be loaded, and comes back at once: an ordinary
// open of a FIFO waits for a writer for good.
namespace {

struct Reader {
    const char* name;
    // True when the reader took the file for one it could not load.
    std::function<bool(const QString& path, const QString& out)> refuses;
};

class SpecialSources : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    BatchTestHost host;
    QString out;
    std::vector<SpecialFile> files;

    void SetUp() override
    {
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        host.destination = out;
        files = MakeSpecialFiles(dir.path(), QStringLiteral(".jpg"));
        ASSERT_FALSE(files.empty());
    }
};

TEST_F(SpecialSources, EveryReaderRefusesThemWithoutWaiting)
{
    CxImage encoded(0);
    ASSERT_TRUE(encoded.Create(8, 8, 24));
    QByteArray jpeg;
    {
        const QString made = dir.filePath(QStringLiteral("made.jpg"));
        ASSERT_TRUE(encoded.Save(made, CXIMAGE_FORMAT_JPG));
        jpeg = FileBytes(made);
        ASSERT_FALSE(jpeg.isEmpty());
    }
    const Reader readers[] = {
        {"kit load", [](const QString& p, const QString&) { return !CxImage(0).Load(p); }},
        {"JPEG probe", [](const QString& p, const QString&) { return !ProbeJpegSize(p); }},
        {"metadata copy",
         [&](const QString& p, const QString&) {
             QByteArray result;
             return !CopyMetadata(p, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                  size_t(jpeg.size()), MetadataSettings{}, &result) &&
                    result.isEmpty();
         }},
        {"conversion",
         [&](const QString& p, const QString& output) {
             return ConvertFile(host, p, output).result == ConvertResult::NotLoaded &&
                    !QFileInfo::exists(output);
         }},
        {"preview conversion",
         [&](const QString& p, const QString&) { return !ConvertForPreview(host, p); }},
        {"logo",
         [](const QString& p, const QString&) {
             OptionsRecord o;
             SetFixedText(o.m_ImageWatermark.m_szImagePath, p);
             CxImage image(0);
             EXPECT_TRUE(image.Create(40, 30, 24));
             EXPECT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
             // Nothing was mixed in: the black image stays black.
             for (uint32_t y = 0; y < 30; ++y)
                 for (uint32_t x = 0; x < 40; ++x)
                     if (image.PixelColorTop(x, y).rgbRed != 0)
                         return false;
             return true;
         }},
    };
    for (const Reader& r : readers) {
        for (const SpecialFile& f : files) {
            bool refused = false;
            const QString output = out + QStringLiteral("/converted.jpg");
            EXPECT_TRUE(
                FinishesWithin([&] { refused = r.refuses(f.path, output); }, FifoPaths(files)))
                << r.name << " hangs on the " << f.kind;
            EXPECT_TRUE(refused) << r.name << " took the " << f.kind;
        }
    }
}

} // namespace
