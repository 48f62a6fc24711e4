#include "engine/command_line_converter.h"

#include <mutex>
#include <optional>

#include "core/command_line_options.h"
#include "core/options_record.h"
#include "engine/atomic_output.h"
#include "engine/convert_file.h"
#include "engine/image_formats.h"
#include "engine/jpeg_probe.h"
#include "engine/kit/ximage.h"
#include "engine/path_parts.h"
#include "engine/process_image.h"
#include "engine/white_background.h"

namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 0;
}

bool IsCrtSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The fields the switches set, written into the record as the converter's
// own record of the run.
struct SwitchValues {
    SizingSwitches switches;
    int32_t width = 0;
    int32_t height = 0;
};

SwitchValues ReadSwitches(const CommandLineOptions& cmd, uint32_t imageWidth, uint32_t imageHeight)
{
    SwitchValues v;
    v.switches.keepAspect = cmd.HasSwitch(QStringLiteral("-aspect"));
    v.switches.heightPriority = cmd.HasSwitch(QStringLiteral("-heightPriority"));
    v.switches.switchSides = cmd.HasSwitch(QStringLiteral("-switchSides"));
    v.switches.smartCrop = cmd.HasSwitch(QStringLiteral("-smartCrop"));
    v.switches.noEnlarge = cmd.HasSwitch(QStringLiteral("-notSmaller"));

    int32_t w = WToI(cmd.GetSafeArgument(QStringLiteral("-w"), 0, QStringLiteral("0")));
    int32_t h = WToI(cmd.GetSafeArgument(QStringLiteral("-h"), 0, QStringLiteral("0")));
    const bool aspect = v.switches.keepAspect;
    // A missing side defaults from the loaded image, before any operation.
    if (w == 0 && h != 0)
        w = aspect ? h : int32_t(imageWidth);
    if (h == 0)
        h = (aspect && w != 0) ? w : int32_t(imageHeight);
    v.width = w;
    v.height = h;
    return v;
}

void WriteSwitchesToOptions(const CommandLineOptions& cmd, const SwitchValues& v)
{
    std::lock_guard lock(OptionsLock());
    theOptions.m_bNoEnlarge = v.switches.noEnlarge;
    theOptions.m_nWidth = v.width;
    theOptions.m_nHeight = v.height;
    theOptions.m_nInterpolation = uint32_t(
        WToI(cmd.GetSafeArgument(QStringLiteral("-interpolation"), 0, QStringLiteral("5"))));
    theOptions.m_nCanvasWidth = WToI(cmd.GetSafeArgument(QStringLiteral("-cw"), 0, QString()));
    theOptions.m_nCanvasHeight = WToI(cmd.GetSafeArgument(QStringLiteral("-ch"), 0, QString()));
    theOptions.m_bUseCanvas = theOptions.m_nCanvasWidth >= 1 && theOptions.m_nCanvasHeight >= 1;

    theOptions.m_crCanvas = RGB(255, 255, 255);
    const QString colour = cmd.GetSafeArgument(QStringLiteral("-cc"), 0, QStringLiteral("#ffffff"));
    if (colour.startsWith(u'#')) {
        // Bytes the text does not hold count as 0.
        const std::vector<uint8_t> bytes = HexToBytes(colour.mid(1));
        auto byte = [&](size_t i) -> uint8_t { return i < bytes.size() ? bytes[i] : 0; };
        theOptions.m_crCanvas = RGB(byte(0), byte(1), byte(2));
    }
    // Sizes on the command line are pixels.
    theOptions.m_bWidthPercent = false;
    theOptions.m_bHeightPercent = false;
}

} // namespace

QString StripQuotes(QString text)
{
    if (text.startsWith(u'"'))
        text.remove(0, 1);
    if (text.endsWith(u'"'))
        text.chop(1);
    return text.trimmed();
}

std::vector<uint8_t> HexToBytes(const QString& text)
{
    std::vector<uint8_t> bytes(size_t(text.size() / 2));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] =
            uint8_t(16 * HexValue(text[qsizetype(2 * i)]) + HexValue(text[qsizetype(2 * i + 1)]));
    return bytes;
}

int32_t WToI(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && IsCrtSpace(text[i].unicode()))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > int64_t(INT32_MAX) + 1)
            break; // saturated either way
    }
    if (negative)
        return value > int64_t(INT32_MAX) ? INT32_MIN : int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

QString BuildCommandLineOutputPath(const QString& source, const QString& outArgument,
                                   const QString& outFormatArgument)
{
    const PathParts parts = SplitPath(source);
    QString path = StripQuotes(outArgument);
    if (path.isEmpty())
        return {}; // no destination, not the root
    if (!path.endsWith(u'/'))
        path += u'/';
    path += parts.name;

    // "jpeg.png" is read as "jpeg": a dot inside the name would otherwise make
    // the last dot choose the format and the first three letters the extension.
    const QString format = u'.' + outFormatArgument.section(u'.', 0, 0);
    if (FormatFromExtension(format) == 0)
        path += parts.extension;
    else
        path += format.left(4);
    return path;
}

QString BuildCommandLineOutputPath(const CommandLineOptions& cmdLine, const QString& source)
{
    return BuildCommandLineOutputPath(
        source, cmdLine.GetSafeArgument(QStringLiteral("-out"), 0, QString()),
        cmdLine.GetSafeArgument(QStringLiteral("-outformat"), 0, QString()));
}

int RunCommandLineConverter(const CommandLineOptions& cmdLine)
{
    const QString source =
        StripQuotes(cmdLine.GetSafeArgument(QStringLiteral("-in"), 0, QString()));
    const QString output = BuildCommandLineOutputPath(cmdLine, source);
    if (output.isEmpty())
        return kConverterSaveFailed;
    const int32_t sourceFormat = FormatFromExtension(source);

    // A JPEG that is only shrunk may be decoded at a reduced DCT scale where
    // that cannot be told from a full decode (see ReducedDecodeSize); the
    // sizes are computed from the declared full size.
    const std::optional<SourceSize> declared = ProbeJpegSize(source);
    SizingSwitches switches;
    OptionsRecord options;
    if (declared) {
        const SwitchValues values = ReadSwitches(cmdLine, declared->width, declared->height);
        WriteSwitchesToOptions(cmdLine, values);
        switches = values.switches;
        options = SnapshotOptions();
    }
    CxImage image(0);
    std::optional<SourceSize> decodedFrom;
    if (!LoadWithDeclaredSize(image, source, uint32_t(sourceFormat), declared, switches, options,
                              &decodedFrom))
        return kConverterLoadFailed;

    const SwitchValues values =
        ReadSwitches(cmdLine, decodedFrom ? decodedFrom->width : image.GetWidth(),
                     decodedFrom ? decodedFrom->height : image.GetHeight());
    WriteSwitchesToOptions(cmdLine, values);
    // A size beyond the kit's limits is not made; writing the image at
    // another size would report a result that was not asked for.
    const OptionsRecord processed = SnapshotOptions();
    if (!ProcessImage(image, values.switches, processed, decodedFrom))
        return kConverterTooLarge;

    const uint32_t outputFormat = uint32_t(FormatFromExtension(output));
    const std::optional<CxImage> onWhite =
        OnWhiteForSave(image, outputFormat, uint32_t(sourceFormat), processed);
    if (onWhite && !onWhite->IsValid())
        return kConverterTooLarge;
    AtomicOutputFile file(output);
    if (!file.open())
        return kConverterSaveFailed;
    // A save that cannot have its memory fails as a result too large to make.
    switch ((onWhite ? *onWhite : image).SaveFile(file.tempPath(), outputFormat)) {
    case SaveResult::Saved:
        break;
    case SaveResult::NoMemory:
        return kConverterTooLarge;
    case SaveResult::Failed:
        return kConverterSaveFailed;
    }
    return file.commit() ? kConverterWritten : kConverterSaveFailed;
}
