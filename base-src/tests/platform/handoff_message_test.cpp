/*
 * Checks that handoff messages are raw UTF-16LE bytes with no byte-order mark or terminator.
 * Decoding stops at a zero unit, drops an odd trailing byte and keeps at most 512 characters.
 */
#include <gtest/gtest.h>

#include "platform/handoff_message.h"

namespace {

TEST(HandoffMessage, IsUtf16LittleEndianWithoutMarkOrTerminator)
{
    const QByteArray bytes = EncodeHandoffMessage(u"C:\\pics\\a b.jpg");
    // 15 characters at 2 bytes each, with nothing added.
    ASSERT_EQ(bytes.size(), 30);
    EXPECT_EQ(bytes.left(4), QByteArray("C\0:\0", 4));
    EXPECT_EQ(bytes.right(2), QByteArray("g\0", 2));
    EXPECT_EQ(EncodeHandoffMessage(u"\u0416"), QByteArray("\x16\x04", 2));
}

TEST(HandoffMessage, DecodesWhatWasEncoded)
{
    const QString path = QStringLiteral("/home/ü/фото/a b/\U0001F600.jpg");
    EXPECT_EQ(DecodeHandoffMessage(EncodeHandoffMessage(path)), path);
    EXPECT_EQ(DecodeHandoffMessage(QByteArray()), QString());
}

TEST(HandoffMessage, DecodingStopsAtZeroAtAnOddByteAndAt512Characters)
{
    EXPECT_EQ(DecodeHandoffMessage(QByteArray("a\0b\0\0\0c\0", 8)), QStringLiteral("ab"));
    EXPECT_EQ(DecodeHandoffMessage(QByteArray("a\0b", 3)), QStringLiteral("a"));
    const QString full(512, u'x');
    EXPECT_EQ(DecodeHandoffMessage(EncodeHandoffMessage(full)), full);
    // 600 characters decode to the first 512.
    EXPECT_EQ(DecodeHandoffMessage(EncodeHandoffMessage(QString(600, u'y'))), QString(512, u'y'));
}

} // namespace
