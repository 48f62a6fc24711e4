#include "engine/preview_conversion.h"

#include <QDir>
#include <QTemporaryFile>

#include "core/options_record.h"
#include "engine/conversion_host.h"
#include "engine/convert_file.h"
#include "engine/image_formats.h"
#include "engine/process_image.h"
#include "engine/white_background.h"

std::optional<CxImage> ConvertForPreview(ConversionHost& host, const QString& path)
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
    ProcessImage(image, switches, options, decodedFrom);

    if (const auto onWhite = OnWhiteForSave(image, outputFormat, sourceFormat, options))
        onWhite->Save(tempPath, outputFormat);
    else
        image.Save(tempPath, outputFormat);

    CxImage shown(0);
    shown.Load(tempPath, outputFormat);
    temp.remove();
    return shown;
}
