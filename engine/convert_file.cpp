#include "engine/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QFile>

#include "core/options_record.h"
#include "engine/atomic_output.h"
#include "engine/conversion_host.h"
#include "engine/image_formats.h"
#include "engine/jpeg_probe.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "engine/kit/frame_allowance.h"
#include "engine/kit/page_reader.h"
#include "engine/kit/ximage.h"
#include "engine/metadata_copy.h"
#include "engine/target_size.h"
#include "engine/white_background.h"
#include "platform/file_name.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An encoded file held in memory (open_memstream's buffer).
struct MemoryFile {
    char* data = nullptr;
    size_t size = 0;
    MemoryFile() = default;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { std::free(data); }
};

SaveResult EncodeToMemory(const CxImage& image, uint32_t format, MemoryFile* out)
{
    std::FILE* f = open_memstream(&out->data, &out->size);
    if (!f)
        return errno == ENOMEM ? SaveResult::NoMemory : SaveResult::Failed;
    const SaveResult encoded = image.EncodeFile(f, format);
    if (std::fclose(f) != 0 || out->size == 0)
        return encoded == SaveResult::Saved ? SaveResult::Failed : encoded;
    return encoded;
}

// A save that could not have its memory fails as a result too large to make.
ConvertResult Unsaved(SaveResult saved)
{
    return saved == SaveResult::NoMemory ? ConvertResult::NotMade : ConvertResult::NotWritten;
}

bool WriteWhole(const QString& path, const char* data, size_t size)
{
    std::FILE* f = std::fopen(EncodeFileName(path).constData(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = (std::fflush(f) == 0) && ok;
    return (std::fclose(f) == 0) && ok;
}

// Every page of a TIFF, processed, written as one TIFF. A page that cannot be
// read is left out; the file is skipped only when no page can be read. The
// file is read and opened once for all its pages. Each page is written as
// soon as it is made and let go before the next is read, so one page is held
// at a time; a stop is looked at between pages.
ConvertOutcome ConvertTiffPages(const QString& source, const QString& output,
                                const SizingSwitches& switches, const OptionsRecord& options,
                                const std::atomic<bool>* stop)
{
    CxPageReader reader;
    if (!reader.Open(source))
        return {ConvertResult::NotLoaded};
    CxImage first(0);
    first.SetFrame(0);
    if (!reader.Load(first, CXIMAGE_FORMAT_TIF))
        return {ConvertResult::NotLoaded};
    const int32_t count = first.GetType() == CXIMAGE_FORMAT_TIF ? first.GetNumFrames() : 1;
    if (!ProcessImage(first, switches, options))
        return {ConvertResult::NotMade};

    AtomicOutputFile file(output);
    if (!file.open())
        return {ConvertResult::NotWritten};
    FilePtr f(std::fopen(EncodeFileName(file.tempPath()).constData(), "w+b"));
    if (!f)
        return {ConvertResult::NotWritten};
    TiffPageWriter writer(f.get(), options.m_nTiffCompression, count);
    if (const SaveResult added = RunSave([&] { return writer.Add(first); });
        added != SaveResult::Saved)
        return {Unsaved(added)};
    first.Destroy();
    for (int32_t i = 1; i < count; ++i) {
        if (stop && stop->load())
            return {ConvertResult::Stopped};
        CxImage page(0);
        page.SetFrame(i);
        if (!reader.Load(page, CXIMAGE_FORMAT_TIF) || page.GetType() != CXIMAGE_FORMAT_TIF) {
            // Refused for others' sake, the page is not missing: the file is
            // converted again, its temporary never put in place.
            if (FrameAllowanceGaveWay())
                return {ConvertResult::GaveWay};
            continue;
        }
        // A page that was read but cannot be made fails the file: leaving
        // it out would pass for a page that was never there.
        if (!ProcessImage(page, switches, options))
            return {ConvertResult::NotMade};
        if (const SaveResult added = RunSave([&] { return writer.Add(page); });
            added != SaveResult::Saved)
            return {Unsaved(added)};
    }
    const SaveResult finished = RunSave([&] { return writer.Finish(); });
    const bool closed = std::fclose(f.release()) == 0;
    if (finished != SaveResult::Saved)
        return {Unsaved(finished)};
    if (!closed || !file.commit())
        return {ConvertResult::NotWritten};
    return {ConvertResult::Written};
}

} // namespace

bool LoadForConversion(CxImage& image, const QString& path, uint32_t format,
                       const SizingSwitches& switches, const OptionsRecord& options,
                       std::optional<SourceSize>* decodedFrom)
{
    std::optional<SourceSize> declared;
    if (format == CXIMAGE_FORMAT_JPG || format == CXIMAGE_FORMAT_UNKNOWN)
        declared = ProbeJpegSize(path);
    return LoadWithDeclaredSize(image, path, format, declared, switches, options, decodedFrom);
}

bool LoadWithDeclaredSize(CxImage& image, const QString& path, uint32_t format,
                          const std::optional<SourceSize>& declared, const SizingSwitches& switches,
                          const OptionsRecord& options, std::optional<SourceSize>* decodedFrom)
{
    decodedFrom->reset();
    image.SetDecodeMinSize(0, 0);
    std::optional<SourceSize> full = declared;
    if (full) {
        if (const auto target = ReducedDecodeSize(full->width, full->height, switches, options)) {
            const SourceSize hint = DecodeHintFor(*full, *target);
            image.SetDecodeMinSize(hint.width, hint.height);
        } else {
            full.reset();
        }
    }
    if (!image.Load(path, format))
        return false;
    if (!full)
        return true;
    const bool reduced = image.GetWidth() != full->width || image.GetHeight() != full->height;
    const bool plausible = image.GetType() == CXIMAGE_FORMAT_JPG &&
                           image.GetWidth() >= image.GetDecodeMinWidth() &&
                           image.GetHeight() >= image.GetDecodeMinHeight() &&
                           image.GetWidth() <= full->width && image.GetHeight() <= full->height;
    image.SetDecodeMinSize(0, 0);
    if (reduced && plausible) {
        *decodedFrom = full;
        return true;
    }
    if (!reduced)
        return true;
    // The file is not what its markers declared: decode it whole.
    return image.Load(path, format);
}

bool KeepsEveryPage(const ConversionChoices& choices, const QString& source)
{
    return uint32_t(SelectedOutputFormat(choices.format, source)) == CXIMAGE_FORMAT_TIF &&
           uint32_t(FormatFromExtension(source)) == CXIMAGE_FORMAT_TIF;
}

ConvertOutcome ConvertFile(ConversionHost& host, const QString& source, const QString& output)
{
    return ConvertFile(host.choices(), source, output);
}

namespace {

ConvertOutcome ConvertOnce(const ConversionChoices& choices, const QString& source,
                           const QString& output, const std::atomic<bool>* stop)
{
    const QString& formatText = choices.format;
    const SizingSwitches& switches = choices.switches;
    const OptionsRecord options = SnapshotOptions();
    const uint32_t outputFormat = uint32_t(SelectedOutputFormat(formatText, source));
    const uint32_t sourceFormat = uint32_t(FormatFromExtension(source));

    if (KeepsEveryPage(choices, source))
        return ConvertTiffPages(source, output, switches, options, stop);

    CxImage image(0);
    std::optional<SourceSize> decodedFrom;
    if (!LoadForConversion(image, source, sourceFormat, switches, options, &decodedFrom))
        return {ConvertResult::NotLoaded};
    const bool turnedUpright = options.m_bAutoRotate && image.GetExifOrientation() != 1;
    if (!ProcessImage(image, switches, options, decodedFrom))
        return {ConvertResult::NotMade};

    const std::optional<CxImage> onWhite =
        OnWhiteForSave(image, outputFormat, sourceFormat, options);
    if (onWhite && !onWhite->IsValid())
        return {ConvertResult::NotMade};
    const CxImage& result = onWhite ? *onWhite : image;

    AtomicOutputFile file(output);
    if (!file.open())
        return {ConvertResult::NotWritten};
    const bool withMetadata = outputFormat == CXIMAGE_FORMAT_JPG &&
                              SelectedOutputFormat(formatText, output) == CXIMAGE_FORMAT_JPG;
    if (!withMetadata) {
        if (const SaveResult saved = result.SaveFile(file.tempPath(), outputFormat);
            saved != SaveResult::Saved)
            return {Unsaved(saved)};
        if (!file.commit())
            return {ConvertResult::NotWritten};
        return {ConvertResult::Written};
    }

    // JPEG: encoded in memory, given the metadata there, written once. When the
    // metadata step fails the file is written as the kit encoded it.
    MemoryFile encoded;
    if (const SaveResult saved = EncodeToMemory(result, outputFormat, &encoded);
        saved != SaveResult::Saved)
        return {Unsaved(saved)};
    MetadataSettings metadata;
    metadata.dpiX = options.m_nDpiX;
    metadata.dpiY = options.m_nDpiY;
    metadata.orientationApplied = turnedUpright;
    QByteArray withTags;
    const bool copied = CopyMetadata(source, reinterpret_cast<const uint8_t*>(encoded.data),
                                     encoded.size, metadata, &withTags);
    const bool written =
        copied ? WriteWhole(file.tempPath(), withTags.constData(), size_t(withTags.size()))
               : WriteWhole(file.tempPath(), encoded.data, encoded.size);
    if (!written || !file.commit())
        return {ConvertResult::NotWritten};
    return {ConvertResult::Written, copied};
}

} // namespace

ConvertOutcome ConvertFile(const ConversionChoices& choices, const QString& source,
                           const QString& output, const std::atomic<bool>* stop)
{
    ConvertOutcome outcome = ConvertOnce(choices, source, output, stop);
    // Whatever failed once a request gave way (the source, a page, the enlarged
    // image, the logo) failed for that: nothing was committed under it.
    if (outcome.result != ConvertResult::Written && outcome.result != ConvertResult::Stopped &&
        FrameAllowanceGaveWay())
        outcome.result = ConvertResult::GaveWay;
    return outcome;
}
