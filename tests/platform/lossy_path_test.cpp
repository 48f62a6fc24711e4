#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "platform/file_name.h"
#include "platform/lossy_path.h"
#include "support/odd_names.h"

namespace {

// What Qt's own choosers hand out for a name: every byte that is not UTF-8 as U+FFFD.
QString Lossy(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

TEST(LossyPath, ANameQtsChooserSpoiltFindsTheOneFileItStandsFor)
{
    QTemporaryDir dir;
    const RawTreeRemoval removal(EncodeFileName(dir.path()));
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QByteArray raw = EncodeFileName(root);
    const QByteArray folder = raw + '/' + kOddFolderName;
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(WriteRawPicture(folder + '/' + kOddJpegName));
    ASSERT_TRUE(WriteRawPicture(raw + '/' + kOddPngName));
    // Two names that read alike once spoilt: neither is picked.
    ASSERT_TRUE(WriteRawPicture(raw + "/b\xe9.png"));
    ASSERT_TRUE(WriteRawPicture(raw + "/b\xea.png"));
    // A real U+FFFD in a name stands as it is.
    ASSERT_TRUE(WriteRawPicture(raw + "/c\xef\xbf\xbd.png"));

    const struct {
        const char* name;
        QString chosen;
        QByteArray expected;
    } cases[] = {
        {"file", root + u'/' + Lossy(kOddPngName), raw + '/' + kOddPngName},
        {"file in a folder, both spoilt",
         root + u'/' + Lossy(kOddFolderName) + u'/' + Lossy(kOddJpegName),
         folder + '/' + kOddJpegName},
        {"folder", root + u'/' + Lossy(kOddFolderName), folder},
        {"two alike", root + QString::fromUtf8("/b\xef\xbf\xbd.png"), raw + "/b\xef\xbf\xbd.png"},
        {"real replacement character", root + QString::fromUtf8("/c\xef\xbf\xbd.png"),
         raw + "/c\xef\xbf\xbd.png"},
        {"nothing like it", root + QString::fromUtf8("/z\xef\xbf\xbd.png"),
         raw + "/z\xef\xbf\xbd.png"},
        {"plain name", root + QStringLiteral("/plain.png"), raw + "/plain.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeFileName(ResolveLossyPath(c.chosen)), c.expected) << c.name;
}

} // namespace
