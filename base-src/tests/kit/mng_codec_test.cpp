/*
 * Checks the MNG and JNG reader against files made with ImageMagick and against chunk streams
 * built by hand. A load keeps only the first frame, and the format is read only. Truncated,
 * bit-flipped and oversized inputs must fail or stay within CxImage::kMaxPixels. Loops and repeats
 * with a huge count must end quickly, and they load only when a complete picture lies inside them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

// A LOOP chunk holds a nesting level byte followed by the big-endian repeat count 0x7FFFFFFF, the
// largest positive 32-bit value.
QByteArray Loop(uint8_t level)
{
    return PngChunk("LOOP", QByteArray(1, char(level)) + Be32Bytes(0x7FFFFFFF));
}
// The ENDL chunk closes the loop of the same level.
QByteArray EndLoop(uint8_t level)
{
    return PngChunk("ENDL", QByteArray(1, char(level)));
}

} // namespace

TEST(MngCodec, ReadsTheFirstFrameOfMngAndJngFiles)
{
    QTemporaryDir dir;
    // a is a gradient and b is flat blue, so comparing against either file shows which frame was
    // kept.
    const QString a = dir.filePath("a.png"), b = dir.filePath("b.png");
    RunImageMagick("convert", {"-size", "8x6", "gradient:red-yellow", a});
    RunImageMagick("convert", {"-size", "8x6", "xc:blue", b});
    struct Case {
        const char* name;
        QStringList args;
        bool alpha;
        int tolerance;     // libmng blends alpha and decodes JPEG with its own rounding
        QString reference; // the file whose pixels the first frame must show
    };
    const Case cases[] = {
        {"anim.mng", {"-delay", "10", a, b}, false, 0, a},
        // Frames without delay in an endless loop: no timer is ever asked for,
        // yet the load ends. ImageMagick shows the last of such frames; we
        // show the first, as with any other animation.
        {"loop.mng", {"-delay", "0", "-loop", "0", b, a}, false, 0, b},
        {"alpha.mng", {"-size", "7x3", "gradient:#ff000040-#00ff00ff"}, true, 1, {}},
        {"grey.jng", {"-size", "9x5", "gradient:green-white"}, false, 2, {}},
        {"alpha.jng", {"-size", "9x5", "gradient:#ff000040-#00ff00ff"}, true, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        RunImageMagick("convert", QStringList(c.args) << path);
        ASSERT_TRUE(QFile::exists(path));
        CxImage img;
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_MNG));
        EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_MNG);
        EXPECT_EQ(img.AlphaIsValid(), c.alpha);
        // When a case has no reference, ImageMagick reads the converted file itself for the
        // comparison.
        ExpectMatchesImageMagick(img, c.reference.isEmpty() ? path : c.reference, c.tolerance,
                                 AlphaCheck::Near);
    }
    // Read only.
    CxImage img;
    ASSERT_TRUE(img.Load(dir.filePath("anim.mng"), CXIMAGE_FORMAT_MNG));
    EXPECT_FALSE(CxImage::IsTypeWritable(CXIMAGE_FORMAT_MNG));
    EXPECT_FALSE(img.Save(dir.filePath("out.mng"), CXIMAGE_FORMAT_MNG));
}

TEST(MngCodec, FailsCleanlyOnTruncatedAndCorruptFiles)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png"), path = dir.filePath("x.mng");
    RunImageMagick("convert", {"-size", "20x10", "gradient:red-yellow", a});
    RunImageMagick("convert", {"-delay", "10", a, a, path});
    const QByteArray good = ReadAll(path);
    ASSERT_GT(good.size(), 100);
    CxImage img;
    // Prefixes of 40 bytes or fewer must fail and leave img invalid rather than holding a partial
    // picture.
    for (int n : {1, 8, 20, 40}) {
        EXPECT_FALSE(DecodeBytes(good.left(n), img, CXIMAGE_FORMAT_MNG)) << n;
        EXPECT_FALSE(img.IsValid());
    }
    // Longer prefixes may hold a whole first frame. A load that succeeds must still show the full
    // width of 20.
    for (int n = 40; n < good.size(); n += 9)
        if (DecodeBytes(good.left(n), img, CXIMAGE_FORMAT_MNG)) {
            EXPECT_EQ(img.GetWidth(), 20u);
        }
    // Starting at 8 skips the signature, so every flip lands inside a chunk. The xor with 0x21
    // changes two bits of every third byte.
    for (int i = 8; i < good.size(); i += 3) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x21);
        if (DecodeBytes(bad, img, CXIMAGE_FORMAT_MNG)) {
            EXPECT_LE(uint64_t(img.GetWidth()) * img.GetHeight(), CxImage::kMaxPixels);
        }
    }
    // A canvas of 100000 x 100000 in the MHDR chunk is refused.
    QByteArray huge = good;
    // The four bytes after the MHDR tag are the canvas width and the next four are its height, the
    // same layout as the header built in EndsEndlessLoopsQuickly.
    const int mhdr = huge.indexOf("MHDR");
    ASSERT_GT(mhdr, 0);
    const char side[4] = {0, 1, char(0x86), char(0xA0)};
    huge.replace(mhdr + 4, 4, QByteArray(side, 4));
    huge.replace(mhdr + 8, 4, QByteArray(side, 4));
    EXPECT_FALSE(DecodeBytes(huge, img, CXIMAGE_FORMAT_MNG));
}

TEST(MngCodec, EndsEndlessLoopsQuickly)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("b.png");
    RunImageMagick("convert", {"-size", "8x6", "xc:blue", png});
    // Dropping the first 8 bytes leaves the PNG's chunks, which are spliced into each MNG stream
    // as its picture.
    const QByteArray picture = ReadAll(png).mid(8); // its chunks, without the signature
    ASSERT_FALSE(picture.isEmpty());
    QByteArray header("\x8AMNG\r\n\x1A\n", 8);
    // This MHDR describes an 8x6 canvas at 1000 ticks per second, with the remaining fields zero.
    header += PngChunk("MHDR", Be32Bytes(8) + Be32Bytes(6) + Be32Bytes(1000) + Be32Bytes(0) +
                                   Be32Bytes(0) + Be32Bytes(0) + Be32Bytes(0));
    const QByteArray end = PngChunk("MEND", {});
    const QByteArray frame = PngChunk("FRAM", QByteArray(1, 1));
    // The TERM chunk ends in the same 0x7FFFFFFF count as Loop, so the stream asks to repeat
    // almost without end.
    const QByteArray term =
        PngChunk("TERM", QByteArray("\x03\x00", 2) + Be32Bytes(0) + Be32Bytes(0x7FFFFFFF));
    QByteArray unfinished = picture; // its end chunk garbled
    // Only the tag of the end chunk changes, so this picture never finishes.
    unfinished.replace("IEND", QByteArray("\xB7\xBAND", 4));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    // Two thousand million rounds each: only a load that stops early passes in time.
    const Case cases[] = {
        {"empty loop", header + Loop(0) + frame + EndLoop(0) + end, false},
        {"empty inner loop",
         header + Loop(0) + Loop(1) + frame + EndLoop(1) + picture + EndLoop(0) + end, false},
        {"repeat without picture", header + term + frame + end, false},
        {"loop around a picture", header + Loop(0) + picture + EndLoop(0) + end, true},
        {"repeated picture", header + term + picture + end, true},
        {"repeated unfinished picture", header + term + unfinished + end, false},
    };
    for (const Case& c : cases) {
        CxImage img;
        EXPECT_EQ(DecodeBytes(c.bytes, img, CXIMAGE_FORMAT_MNG), c.loads) << c.name;
        if (c.loads) {
            // (7, 5) is the bottom-right pixel of the 8x6 canvas, and it must show the blue of
            // b.png.
            EXPECT_EQ(img.PixelColorTop(7, 5).rgbBlue, 255) << c.name;
            EXPECT_EQ(img.PixelColorTop(7, 5).rgbRed, 0) << c.name;
        }
    }
}
