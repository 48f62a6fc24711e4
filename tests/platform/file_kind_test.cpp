/*
 * Checks that FileKindOf classifies paths by their raw bytes and follows symbolic links. The test
 * makes a regular file and a folder with non-UTF-8 names, a FIFO, a bound Unix socket, and links
 * to some of them. It then compares the kind reported for each decoded name. A name spoilt by
 * lossy UTF-8 decoding and an empty string both give Missing.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/file_kind.h"
#include "platform/file_name.h"
#include "platform/unique_fd.h"
#include "support/odd_names.h"

namespace {

TEST(FileKind, ByTheRealBytesWithLinksFollowed)
{
    QTemporaryDir dir;
    const RawTreeRemoval removal(EncodeFileName(dir.path()));
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QByteArray raw = EncodeFileName(root);
    ASSERT_TRUE(WriteRawPicture(raw + '/' + kOddJpegName));
    ASSERT_EQ(::mkdir((raw + '/' + kOddFolderName).constData(), 0755), 0);
    ASSERT_EQ(::mkfifo((raw + "/pipe.jpg").constData(), 0600), 0);
    ASSERT_EQ(::symlink("pipe.jpg", (raw + "/to-pipe.jpg").constData()), 0);
    ASSERT_EQ(::symlink(kOddJpegName.constData(), (raw + "/to-file.jpg").constData()), 0);
    // dangling.jpg points at none.jpg, which is never made, so following the link finds nothing
    // and counts as Missing.
    ASSERT_EQ(::symlink("none.jpg", (raw + "/dangling.jpg").constData()), 0);
    const UniqueFd socketFd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = raw + "/socket.jpg";
    // sun_path holds a fixed number of bytes including the closing zero, so a longer path would be
    // cut. Because address starts zeroed, the copy leaves the terminator in place.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        QByteArray name;
        FileKind kind;
    } cases[] = {
        {kOddJpegName, FileKind::Regular},   {kOddFolderName, FileKind::Directory},
        {"pipe.jpg", FileKind::Special},     {"to-pipe.jpg", FileKind::Special},
        {"socket.jpg", FileKind::Special},   {"to-file.jpg", FileKind::Regular},
        {"dangling.jpg", FileKind::Missing}, {"none.jpg", FileKind::Missing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileKindOf(DecodeFileName(raw + '/' + c.name)), c.kind) << c.name.toHex().data();
    // The same name read the lossy way names nothing.
    EXPECT_EQ(FileKindOf(root + u'/' + QString::fromUtf8(kOddJpegName)), FileKind::Missing);
    EXPECT_EQ(FileKindOf(QString()), FileKind::Missing);
    EXPECT_TRUE(IsDirectory(DecodeFileName(raw + '/' + kOddFolderName)));
    EXPECT_FALSE(IsDirectory(DecodeFileName(raw + '/' + kOddJpegName)));
}

} // namespace
