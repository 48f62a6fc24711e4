#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/special_files.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbnail_reader.h"
#include "ui/preview/dib_static.h"

// The file list's reader and the preview control take a FIFO, socket or device
// (or a link to one) for a file that could not be loaded, and come back at
// once: a FIFO opened the ordinary way blocks until a writer comes, which
// froze the window and kept the list's readers from ever stopping.
namespace {

TEST(SpecialSources, ThumbnailReaderAndPreviewLoadNothingAndReturn)
{
    QTemporaryDir dir;
    for (const QString& extension : {QStringLiteral(".jpg"), QStringLiteral(".png")}) {
        const QString folder = dir.filePath(extension.mid(1));
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::vector<SpecialFile> files = MakeSpecialFiles(folder, extension);
        ASSERT_FALSE(files.empty());
        for (const SpecialFile& f : files) {
            const std::string what = std::string(f.kind) + extension.toStdString();
            ThumbnailResult result;
            result.opened = true;
            EXPECT_TRUE(FinishesWithin([&] { result = ReadThumbnail(f.path); }, FifoPaths(files)))
                << "the thumbnail reader hangs on the " << what;
            EXPECT_FALSE(result.opened) << what;
            EXPECT_TRUE(result.thumbnail.isNull()) << what;
            EXPECT_TRUE(result.propertiesText.isEmpty()) << what;

            QSize size(1, 1);
            EXPECT_TRUE(FinishesWithin([&] { DrawThumbnail(f.path, &size); }, FifoPaths(files)))
                << what;
            EXPECT_EQ(size, QSize(0, 0)) << what;

            CDIBStatic preview;
            preview.resize(102, 82);
            EXPECT_TRUE(FinishesWithin(
                [&] {
                    preview.LoadFromFile(f.path);
                    PreviewLoaded(preview);
                },
                FifoPaths(files)))
                << "the preview hangs on the " << what;
            EXPECT_FALSE(preview.IsLoading()) << what;
            EXPECT_FALSE(preview.HasDecodedImage()) << what;
            EXPECT_EQ(preview.m_nImageWidth, 0u) << what;
        }
    }
}

} // namespace
