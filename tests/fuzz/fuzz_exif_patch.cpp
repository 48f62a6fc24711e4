// libFuzzer target for the metadata copy of a JPEG source: the first byte
// chooses the settings and whether the rest is a whole source file or an Exif
// block's TIFF structure (placed in a source's APP1 segment). Any input gives
// the encoded image back whole, in well-formed segments, and a patched Exif
// block carries the settings: patching it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QByteArray>

#include "engine/exif_patch.h"
#include "engine/jpeg_metadata_segments.h"

namespace {

// SOI, a JFIF segment and a stand-in for the image data.
const uint8_t kEncoded[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                            0x01, 0x01, 0x01, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xFF, 0xDA,
                            0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0xFF, 0xD9};
constexpr size_t kJfifEnd = 20;

void Check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MetadataSettings settings;
    settings.orientationApplied = data[0] & 1;
    settings.dpiX = uint16_t(300 + (data[0] >> 2));
    settings.dpiY = 72;
    const bool wholeFile = data[0] & 2;
    ++data;
    --size;

    std::vector<uint8_t> source;
    if (wholeFile) {
        source.assign(data, data + size);
    } else {
        const size_t block = std::min<size_t>(size, 0xFFFF - 2 - 6);
        const size_t length = block + 2 + 6;
        source = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x',
                  'i',  'f',  0,    0};
        source.insert(source.end(), data, data + block);
        source.insert(source.end(), {0xFF, 0xDA, 0x00, 0x02});
    }

    QByteArray out;
    const SegmentCopyResult result = CopyJpegMetadataSegments(
        source.data(), source.size(), kEncoded, sizeof kEncoded, settings, &out);
    Check(result != SegmentCopyResult::BadOutput);
    if (result != SegmentCopyResult::Copied)
        return 0;

    // The encoded file's start, then whole segments, then the rest of the encoded file.
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.constData());
    const size_t outSize = size_t(out.size());
    Check(outSize >= sizeof kEncoded);
    Check(std::memcmp(bytes, kEncoded, kJfifEnd) == 0);
    const size_t tail = sizeof kEncoded - kJfifEnd;
    Check(std::memcmp(bytes + outSize - tail, kEncoded + kJfifEnd, tail) == 0);
    size_t pos = kJfifEnd;
    bool first = true;
    while (pos < outSize - tail) {
        Check(outSize - tail - pos >= 4 && bytes[pos] == 0xFF);
        const size_t length = size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
        Check(length >= 2 && outSize - tail - pos - 2 >= length);
        if (first) { // the Exif block always comes first and always carries the settings
            Check(bytes[pos + 1] == 0xE1 && length >= 8 &&
                  std::memcmp(bytes + pos + 4, "Exif\0\0", 6) == 0);
            std::vector<uint8_t> tiff(bytes + pos + 10, bytes + pos + 2 + length);
            const std::vector<uint8_t> patched = tiff;
            Check(PatchExif(&tiff, settings, 0xFFFF) == ExifPatchResult::Patched);
            Check(tiff == patched);
            first = false;
        }
        pos += 2 + length;
    }
    Check(!first);
    return 0;
}
