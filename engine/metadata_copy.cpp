#include "engine/metadata_copy.h"

#include <algorithm>

#include "engine/jpeg_metadata_segments.h"
#include "engine/metadata/metadata_module.h"
#include "platform/regular_file.h"
#include "platform/sibling_module.h"

namespace {

MetadataModuleEntry LoadModule()
{
    static const char anchor = 0;
    return reinterpret_cast<MetadataModuleEntry>(
        ModuleEntry(OpenSiblingModule(&anchor, kMetadataModuleName), kMetadataModuleEntry));
}

// Everything before the image data, read in growing pieces: the metadata is
// there, and the rest of a large source need not be read again.
bool ReadHeader(const QString& source, QByteArray* header)
{
    const UniqueFd fd = OpenRegularFile(source);
    if (!fd.IsValid())
        return false;
    qsizetype piece = 64 * 1024;
    for (;;) {
        const qsizetype had = header->size();
        header->resize(had + piece);
        const qint64 got = ReadFull(fd.Get(), header->data() + had, piece);
        header->resize(had + std::max<qint64>(got, 0));
        if (got <= 0)
            return got == 0;
        if (JpegHeaderComplete(reinterpret_cast<const uint8_t*>(header->constData()),
                               size_t(header->size())))
            return true;
        piece *= 2;
    }
}

} // namespace

// A JPEG source's metadata is copied segment by segment, without the library;
// other sources, and an Exif block too full to take the added tags, go
// through the module. Without the module those fail, as on any metadata error.
bool CopyMetadata(const QString& source, const uint8_t* jpeg, size_t size,
                  const MetadataSettings& settings, QByteArray* out)
{
    if (!jpeg || size == 0 || !out)
        return false;
    QByteArray header;
    if (!ReadHeader(source, &header))
        return false;
    switch (CopyJpegMetadataSegments(reinterpret_cast<const uint8_t*>(header.constData()),
                                     size_t(header.size()), jpeg, size, settings, out)) {
    case SegmentCopyResult::Copied:
        return true;
    case SegmentCopyResult::BadOutput:
        return false;
    case SegmentCopyResult::NotJpeg:
    case SegmentCopyResult::ExifTooLarge:
        break;
    }
    static const MetadataModuleEntry copy = LoadModule();
    if (!copy)
        return false;
    // The library gets the bytes, never the name: it would open whatever the
    // name leads to.
    constexpr qint64 kMaxSourceBytes = qint64(2) << 30;
    const std::optional<QByteArray> whole = ReadRegularFile(source, kMaxSourceBytes);
    return whole && !whole->isEmpty() &&
           copy(reinterpret_cast<const uint8_t*>(whole->constData()), size_t(whole->size()), jpeg,
                size, settings, JpegComponentCount(jpeg, size), out);
}
