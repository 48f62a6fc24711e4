/*
 * Checks that ShellUrl keeps strings that already carry a scheme as URLs. Every other string,
 * absolute or relative, becomes a file URL whose path is kept as given.
 */
#include <gtest/gtest.h>

#include "platform/file_name.h"
#include "platform/shell_open.h"

namespace {

TEST(ShellOpen, AddressesStayAddressesAndEverythingElseIsALocalFile)
{
    EXPECT_EQ(ShellUrl(QStringLiteral("mailto:someone@example.org")).scheme(), u"mailto");
    EXPECT_EQ(ShellUrl(QStringLiteral("https://example.org/x")).host(), u"example.org");
    // The blank and the '#' must stay part of the path instead of starting a fragment.
    const QUrl folder = ShellUrl(QStringLiteral("/home/u/my pictures#1"));
    EXPECT_TRUE(folder.isLocalFile());
    EXPECT_EQ(folder.toLocalFile(), QStringLiteral("/home/u/my pictures#1"));
    EXPECT_EQ(ShellUrl(QStringLiteral("relative/help.chm")).scheme(), u"file");
}

TEST(ShellOpen, AFolderWhoseNameIsNotUtf8IsAddressedByItsBytes)
{
    // Bytes that are not UTF-8 come out percent-escaped one by one, so the URL still names the
    // same bytes on disk.
    const QUrl folder = ShellUrl(DecodeFileName("/tmp/\xff\xfe dir/a\xe9"));
    EXPECT_EQ(folder.toString(QUrl::FullyEncoded), QStringLiteral("file:///tmp/%FF%FE%20dir/a%E9"));
}

} // namespace
