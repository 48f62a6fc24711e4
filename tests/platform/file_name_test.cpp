/*
 * Checks the mapping between file-name bytes and QString. Valid UTF-8 decodes as UTF-8, and each
 * byte outside valid UTF-8 becomes the lone surrogate U+DC00 plus that byte, which encoding turns
 * back into the byte. Random byte strings must survive decoding and encoding unchanged. Lone
 * surrogates that no invalid byte would have produced encode as U+FFFD.
 */
#include <gtest/gtest.h>
#include <random>
#include <string_view>

#include "platform/file_name.h"

namespace {

QString U(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

TEST(FileName, ValidUtf8DecodesAsUtf8)
{
    const QString name = QStringLiteral("/home/ü/фото/a b/\U0001F600.jpg");
    EXPECT_EQ(DecodeFileName(name.toUtf8()), name);
    EXPECT_EQ(EncodeFileName(name), name.toUtf8());
}

TEST(FileName, InvalidBytesBecomeEscapesAndComeBack)
{
    struct Case {
        QByteArray bytes;
        QString name;
    };
    const Case cases[] = {
        {"\xff\xfe.jpg", U(u"\xdcff\xdcfe.jpg")},
        {"a\xc3", U(u"a\xdcc3")},                             // cut sequence at the end
        {"\xc0\xaf", U(u"\xdcc0\xdcaf")},                     // overlong "/"
        {"\xed\xa0\x80", U(u"\xdced\xdca0\xdc80")},           // an encoded surrogate
        {"\xf4\x90\x80\x80", U(u"\xdcf4\xdc90\xdc80\xdc80")}, // past U+10FFFF
        {"\xe2\x82x", U(u"\xdce2\xdc82x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeFileName(c.bytes), c.name) << c.bytes.toHex().constData();
        EXPECT_EQ(EncodeFileName(c.name), c.bytes) << c.bytes.toHex().constData();
    }
}

TEST(FileName, EveryByteStringSurvivesTheRoundTrip)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        QByteArray bytes(int(rng() % 12), '\0');
        for (char& b : bytes)
            b = char(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().constData();
    }
}

TEST(FileName, LoneSurrogatesThatAreNoEscapesBecomeTheReplacementCharacter)
{
    EXPECT_EQ(EncodeFileName(U(u"a\xd800"
                               "b")),
              QByteArray("a\xef\xbf\xbd"
                         "b"));
    EXPECT_EQ(EncodeFileName(U(u"\xdc41")), QByteArray("\xef\xbf\xbd"));
}

} // namespace
