#include "engine/preview_conversion.h"

#include <QDir>
#include <QTemporaryFile>

#include "core/options_record.h"
#include "engine/conversion_host.h"
#include "engine/convert_file.h"
#include "engine/decode_budget.h"
#include "engine/image_formats.h"
#include "engine/process_image.h"
#include "engine/white_background.h"

namespace {

std::optional<CxImage> ConvertOnce(ConversionHost& host, const QString& path)
{
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/PreXXXXXX.tmp"));
    temp.setAutoRemove(true);
    if (!temp.open())
        return std::nullopt;
    temp.close();
    const QString tempPath = temp.fileName();

    const QString formatText = host.formatText();
    SizingSwitches switches = host.sizingSwitches();
    switches.heightPriority = false;
    OptionsRecord options = SnapshotOptions();
    options.m_bUseCanvas = false;
    const uint32_t outputFormat = uint32_t(SelectedOutputFormat(formatText, path));
    const uint32_t sourceFormat = uint32_t(FormatFromExtension(path));

    CxImage image(0);
    std::optional<SourceSize> decodedFrom;
    if (path.isEmpty() ||
        !LoadForConversion(image, path, sourceFormat, switches, options, &decodedFrom))
        return std::nullopt;
    // A result that could not be made, saved or read back shows as an empty image.
    if (!ProcessImage(image, switches, options, decodedFrom))
        return CxImage(0);
    const std::optional<CxImage> onWhite =
        OnWhiteForSave(image, outputFormat, sourceFormat, options);
    if (!(onWhite ? *onWhite : image).Save(tempPath, outputFormat))
        return CxImage(0);

    CxImage shown(0);
    if (!shown.Load(tempPath, outputFormat))
        return CxImage(0);
    temp.remove();
    return shown;
}

} // namespace

std::optional<CxImage> ConvertForPreview(ConversionHost& host, const QString& path)
{
    return ConvertForPreviewWithin(DecodeBudget::Process(), host, path);
}

std::optional<CxImage> ConvertForPreviewWithin(DecodeBudget& budget, ConversionHost& host,
                                               const QString& path)
{
    // Under a grant as every decode of a whole file: a file that needs much
    // waits its turn beside a run or the thumbnails, and each image the
    // conversion makes is checked against it.
    std::optional<CxImage> shown;
    bool gaveWay = false;
    RunWithinBudget(
        budget, EstimateDecodeBytes(path, uint32_t(FormatFromExtension(path)), budget.Capacity()),
        [&] {
            shown = ConvertOnce(host, path);
            const Attempt attempt = ReadAttempt(shown && shown->IsValid());
            gaveWay = attempt == Attempt::GaveWay;
            return attempt;
        });
    // What was made under a grant that gave way may lack what was refused.
    if (gaveWay)
        return CxImage(0);
    return shown;
}
