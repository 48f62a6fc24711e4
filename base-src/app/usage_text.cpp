/*
 * Builds the converter's usage text from a fixed table of UTF-16 lines, turning each line into a
 * QString and joining them with CR LF into one string. The text is English only and never goes
 * through a text lookup.
 */
#include "app/usage_text.h"

#include <QStringList>

QString UsageText()
{
    // A static table of char16_t literals lives for the whole process, so its pointers stay valid
    // on every call. The order of the entries is the order in which the lines are shown.
    static const char16_t* const kLines[] = {
        u"Usage of command line converter:",
        u"Kadrel.exe -in \"inputFile\" -out \"outputFolder\" [options]",
        u"Where [options] are",
        u"-w Width:\twidth of the resulting image in pixels",
        u"-h Height:\theight of the resulting image in pixels",
        u"-outformat [jpeg|gif|bmp|png|pcx|tif|tga]:\tformat of output image",
        u"-aspect:\tMaintain original aspect ratio",
        u"-switchSides:\tSwitch width and height to match long sides",
        u"-smartCrop:\tSmart cropping",
        u"-heightPriority:\tPredefine height",
        u"-notSmaller:\tDo not resize when original size is less then a new one",
        u"-autorotate:\tAutorotate image using Exif information",
        u"-grayscale:\tConvert to grayscale",
        u"-cw Canvas Width:\tEnable the canvas resizing. Width of the canvas for resulting image.",
        u"-ch Canvas Height:\tEnable the canvas resizing. Height of the canvas for resulting "
        u"image.",
        u"-cc Canvas Color:\tEnable the canvas resizing. Color of the canvas (In #RRGGBB format, "
        u"#FF0000 - Red). Default value is #FFFFFF - White.",
        u"-autobalance:\tAuto-balance",
        u"-interpolation:\tInterpolation mode (1-18, see program help for details)",
        u"-------------",
        u"Examples",
        u"1) Kadrel.exe -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -w 1024 -h 768 -aspect "
        u"-notSmaller",
        u"2) Kadrel.exe -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -outformat png "
        u"-autorotate",
        u"3) Kadrel.exe -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -w 800 -h 600 -cw "
        u"800 -ch 600 -cc #FFFFFF",
    };
    QStringList lines;
    // fromUtf16 reads each line up to its terminating zero. A line written as two adjacent
    // literals, such as the -ch entry, is still one element, because the literals are
    // concatenated.
    for (const char16_t* line : kLines)
        lines << QString::fromUtf16(line);
    // CR LF goes between lines, with none after the last: the 23 lines give 22 separators.
    return lines.join(QStringLiteral("\r\n"));
}
