/*
 * Checks the command-line converter's text helpers against tables of inputs and expected results:
 * number reading, quote stripping, hexadecimal decoding and building an output path from a source
 * file, a destination folder and a format. Each table is walked in a loop, and the input is
 * streamed into the failure message so a bad case names itself.
 */
#include <climits>
#include <gtest/gtest.h>

#include "engine/command_line_converter.h"

namespace {

// The cases expect leading whitespace to be skipped, one sign to be read, reading to stop at the
// first non-digit (so "1e3" gives 1 and "0x1A" gives 0), and values beyond the 32-bit range to
// clamp to INT32_MAX or INT32_MIN instead of wrapping. A leading non-ASCII character is not
// skipped as whitespace, so the last case gives 0.
TEST(WToI, ReadsAsTheCrtDoes)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"800", 800},
        {"  42", 42},
        {"\t\n\v\f\r 7", 7},
        {"-5", -5},
        {"+12", 12},
        {"12px", 12},
        {"1 2", 1},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"--5", 0},
        {"0x1A", 0},
        {"007", 7},
        {"1e3", 1},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"\xC2\xA0"
         "5",
         0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WToI(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Quotes are removed before trimming: a leading and a trailing quote are each dropped on their own
// (so "\"open" gives "open"), only the outer pair is taken from "\"\"x\"\"", and spaces inside the
// quotes are trimmed afterwards.
TEST(StripQuotes, RemovesOnePairThenTrims)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\"/tmp/my photo.jpg\"", "/tmp/my photo.jpg"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"\"x\"\"", "\"x\""},
        {"  plain  ", "plain"},
        {"\" padded \"", "padded"},
        {"\"open", "open"},
        {"close\"", "close"},
        {" \"x\" ", "\"x\""}, // the quote must be the very first character
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripQuotes(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HexToBytes, PairsOfDigitsAndZeroForTheRest)
{
    EXPECT_EQ(HexToBytes(QStringLiteral("FF0000")), (std::vector<uint8_t>{0xFF, 0x00, 0x00}));
    EXPECT_EQ(HexToBytes(QStringLiteral("a0B1c2")), (std::vector<uint8_t>{0xA0, 0xB1, 0xC2}));
    // An odd number of digits drops the last one: "FFF" gives the single byte 0xFF.
    EXPECT_EQ(HexToBytes(QStringLiteral("FFF")), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(HexToBytes(QString()), std::vector<uint8_t>{});
    // A character that is no hexadecimal digit gives 0 for its half-byte.
    EXPECT_EQ(HexToBytes(QStringLiteral("GG1Z")), (std::vector<uint8_t>{0x00, 0x10}));
}

// The expected paths take the extension from the format's first three characters when they form a
// known one, keeping the format's case ("PNG" gives ".PNG", "jpeg.png" gives ".jpe"); "xyz", "pn",
// ".jpg" or a quoted format keep the source's extension. Quotes and a trailing slash on the
// destination are dropped before the name is joined, and a blank destination gives an empty path.
TEST(BuildCommandLineOutputPath, NameFolderAndExtension)
{
    const struct {
        const char* source;
        const char* out;
        const char* format;
        const char* path;
    } cases[] = {
        {"/in/photo.JPG", "/out", "", "/out/photo.JPG"},
        {"/in/photo.JPG", "/out/", "png", "/out/photo.png"},
        {"/in/photo.JPG", "\"/my out\"", "PNG", "/my out/photo.PNG"},
        {"/in/photo.JPG", "/out", "jpeg", "/out/photo.jpe"},
        {"/in/photo.JPG", "/out", "tiff", "/out/photo.tif"},
        {"/in/photo.JPG", "/out", "gifs", "/out/photo.gif"},
        {"/in/photo.JPG", "/out", "xyz", "/out/photo.JPG"},
        {"/in/photo.JPG", "/out", "pn", "/out/photo.JPG"},
        {"/in/photo.png", "/out", "jpeg.png", "/out/photo.jpe"},
        {"/in/photo.png", "/out", ".jpg", "/out/photo.png"},
        {"/in/photo.bmp", "/out", "\"png\"", "/out/photo.bmp"},
        {"/in/photo", "/out", "", "/out/photo"},
        {"/in/a.b.c.bmp", "/out", "gif", "/out/a.b.c.gif"},
        // No destination: no path, never one in the root.
        {"/in/photo.bmp", "", "", ""},
        {"/in/photo.bmp", "\"\"", "png", ""},
        {"/in/photo.bmp", "  ", "", ""},
        {"/in/photo.bmp", "/", "", "/photo.bmp"},
        {"/in/photo.bmp", "//share", "", "//share/photo.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildCommandLineOutputPath(QString::fromUtf8(c.source), QString::fromUtf8(c.out),
                                             QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.path))
            << c.source << " " << c.out << " " << c.format;
}

} // namespace
