#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include <QString>

#include "engine/process_image.h"

class ConversionHost;
struct ConversionChoices;
class CxImage;
struct OptionsRecord;

// What became of one file. Nothing is reported to the user; tests and the
// batch look at it.
enum class ConvertResult {
    Written,    // the output is in place
    NotLoaded,  // the source could not be read: nothing written
    NotWritten, // the output could not be written: nothing changed on disk
    NotMade,    // an operation, the target size or the canvas could not be made (beyond
                // the kit's limits, or no memory), or the save had no memory: nothing
                // written
    Stopped,    // a stop came before the output was complete: nothing changed on disk
    GaveWay,    // memory was refused for the sake of older decodes (see DecodeBudget):
                // nothing written; worth converting again
};

struct ConvertOutcome {
    ConvertResult result = ConvertResult::NotLoaded;
    bool metadataCopied = false; // a JPEG output received the source's metadata
};

// Converts one source into `output` with the format entry and sizing switches
// read once from the host and one snapshot of `theOptions`: a TIFF to a TIFF
// keeps every page that can be read, a GIF or an image with transparency
// becomes a JPEG laid on white, and a JPEG output receives the source's
// metadata. The output is written under a temporary name in its folder and
// renamed into place only when complete, so a failed conversion neither leaves
// a partial file nor damages the file it would have replaced.
[[nodiscard]] ConvertOutcome ConvertFile(ConversionHost& host, const QString& source,
                                         const QString& output);
// The same with the format entry and sizing switches of `choices`. A file of
// many pages looks at `stop` between its pages and gives up once it is set.
[[nodiscard]] ConvertOutcome ConvertFile(const ConversionChoices& choices, const QString& source,
                                         const QString& output,
                                         const std::atomic<bool>* stop = nullptr);

// True when converting `source` reads and writes every page, one after
// another: a TIFF to a TIFF.
bool KeepsEveryPage(const ConversionChoices& choices, const QString& source);

// Loads `path` for a conversion. A JPEG that is only shrunk by what follows,
// with a filtering method, is decoded at the smallest DCT scale that keeps
// twice the target size (see DecodeHintFor); `decodedFrom` then names its
// full size, which the sizing must use.
[[nodiscard]] bool LoadForConversion(CxImage& image, const QString& path, uint32_t format,
                                     const SizingSwitches& switches, const OptionsRecord& options,
                                     std::optional<SourceSize>* decodedFrom);
// The same for a caller that has read the size the file declares (`declared`,
// nothing when it is not a JPEG) itself.
[[nodiscard]] bool LoadWithDeclaredSize(CxImage& image, const QString& path, uint32_t format,
                                        const std::optional<SourceSize>& declared,
                                        const SizingSwitches& switches,
                                        const OptionsRecord& options,
                                        std::optional<SourceSize>* decodedFrom);
