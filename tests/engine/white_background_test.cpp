#include <cstdlib>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/command_line_options.h"
#include "engine/batch_test_host.h"
#include "engine/command_line_converter.h"
#include "engine/convert_file.h"
#include "engine/preview_conversion.h"
#include "support/imagemagick.h"

// Images with transparency written as JPEG, by the batch, the preview and the
// command-line converter: what was transparent comes out white, what was
// partly transparent comes out laid over white.
namespace {

enum class Road { Batch, Preview, Converter };

struct Source {
    const char* name;
    QStringList drawing; // ImageMagick arguments that write the file (last: the output)
};

// Three 30 x 30 squares in a row: opaque red, transparent over black or blue,
// and (with alpha) blue at half opacity over black.
const Source kSources[] = {
    {"alpha.png",
     {"-size", "90x30", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 29,29", "-fill",
      "rgba(0,0,255,0.5)", "-draw", "rectangle 60,0 89,29", "PNG32:"}},
    {"index.gif",
     {"-size", "90x30", "xc:red", "-fill", "blue", "-draw", "rectangle 30,0 59,29", "-transparent",
      "blue", "GIF:"}},
    {"index.png",
     {"-size", "90x30", "xc:red", "-fill", "blue", "-draw", "rectangle 30,0 59,29", "-transparent",
      "blue", "PNG8:"}},
};

RgbaPixels PixelsOf(const CxImage& image)
{
    RgbaPixels p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    p.rgba.resize(size_t(p.width) * p.height * 4);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const RGBQUAD c = image.PixelColorTop(x, y);
            uint8_t* q = &p.rgba[(size_t(y) * p.width + x) * 4];
            q[0] = c.rgbRed, q[1] = c.rgbGreen, q[2] = c.rgbBlue, q[3] = c.rgbReserved;
        }
    return p;
}

class WhiteBackgroundTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    QTemporaryDir out;
    BatchTestHost host;

    // The JPEG the road makes of the source, decoded.
    bool Convert(Road road, const QString& source, const QString& name, RgbaPixels* pixels)
    {
        const QString output = out.filePath(QFileInfo(name).completeBaseName() + ".jpg");
        switch (road) {
        case Road::Batch:
            if (ConvertFile(host, source, output).result != ConvertResult::Written)
                return false;
            return ReadWithImageMagick(output, pixels);
        case Road::Preview: {
            const std::optional<CxImage> shown = ConvertForPreview(host, source);
            if (!shown || !shown->IsValid())
                return false;
            *pixels = PixelsOf(*shown);
            return true;
        }
        case Road::Converter: {
            CommandLineOptions cmd;
            cmd.SplitCommandLine(
                QStringLiteral("-in \"%1\" -out \"%2\" -outformat jpg").arg(source, out.path()));
            if (RunCommandLineConverter(cmd) != kConverterWritten)
                return false;
            return ReadWithImageMagick(output, pixels);
        }
        }
        return false;
    }
};

TEST_F(WhiteBackgroundTest, TransparencyBecomesWhiteOnEveryRoad)
{
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const QString source = dir.filePath(QString::fromUtf8(s.name));
        QStringList args = s.drawing;
        args.last() += source;
        RunImageMagick(QStringLiteral("convert"), args);
        RgbaPixels in;
        ASSERT_TRUE(ReadWithImageMagick(source, &in));
        ASSERT_EQ(in.at(45, 15)[3], 0);
        if (s.drawing.contains("PNG32:")) { // the third square is half transparent
            ASSERT_NEAR(in.at(75, 15)[3], 128, 1);
        }
        for (Road road : {Road::Batch, Road::Preview, Road::Converter}) {
            SCOPED_TRACE(int(road));
            RgbaPixels jpeg;
            ASSERT_TRUE(Convert(road, source, QString::fromUtf8(s.name), &jpeg));
            ASSERT_EQ(jpeg.width, 90u);
            ASSERT_EQ(jpeg.height, 30u);
            // Inside each square, away from where the JPEG's blocks mix the colours.
            int worst = 0;
            QString where;
            for (uint32_t y = 4; y < 26; ++y)
                for (uint32_t x = 0; x < 90; ++x) {
                    if (x % 30 < 4 || x % 30 >= 26)
                        continue;
                    const uint8_t* src = in.at(x, y);
                    const uint8_t* got = jpeg.at(x, y);
                    for (int c = 0; c < 3; ++c) {
                        // The source's colour over white, by its alpha.
                        const int want = (src[c] * src[3] + 255 * (255 - src[3]) + 127) / 255;
                        if (std::abs(got[c] - want) > worst) {
                            worst = std::abs(got[c] - want);
                            where = QStringLiteral("%1,%2 channel %3: %4 for %5 (alpha %6)")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(got[c])
                                        .arg(want)
                                        .arg(src[3]);
                        }
                    }
                }
            EXPECT_LE(worst, 12) << where.toStdString();
        }
    }
}

} // namespace
