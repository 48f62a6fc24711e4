#include <algorithm>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"

namespace {

// A JPEG's segments from its start to its first scan's header, its metadata
// segments (APPn, COM) left out: an edited photo may carry hundreds of
// kilobytes of them (XMP, ICC profiles, Photoshop resources) before the frame
// header the estimate reads. Walked segment by segment through `read`, each
// skipped by its length. Nothing when the walk does not reach a scan header
// (bytes that are no segment, the file's end, or more segments than a real
// file has: each is at most 64 KiB, so this many would be 256 MiB of them);
// at most kProbeHeadBytes kept.
std::optional<std::vector<uint8_t>> JpegHeadWithoutMetadata(const ReadFileAt& read,
                                                            uint64_t fileBytes)
{
    constexpr int kMaxSegments = 4096;
    std::vector<uint8_t> head = {0xFF, 0xD8};
    uint64_t pos = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        uint8_t marker[4];
        if (pos > fileBytes || fileBytes - pos < 4 || !read(pos, marker, 4) || marker[0] != 0xFF)
            return std::nullopt;
        const uint8_t code = marker[1];
        if (code == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2; // no length, no content
            continue;
        }
        if (code == 0xD8 || code == 0xD9)
            return std::nullopt;
        const size_t length = Be16(marker + 2);
        if (length < 2)
            return std::nullopt;
        const bool metadata = (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
        if (!metadata) {
            const size_t at = head.size();
            if (at + 2 + length > kProbeHeadBytes)
                return head;
            head.resize(at + 2 + length);
            if (!read(pos, head.data() + at, 2 + length))
                return std::nullopt;
            if (code == 0xDA)
                return head;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint64_t> CxImage::EstimateDecodeBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                     uint32_t imagetype, bool everyPage)
{
    const std::vector<uint8_t> head = ReadProbeHead(read, fileBytes);
    if (head.empty())
        return std::nullopt;
    // The codecs the load will try, chosen as it chooses them; one tried
    // after another has failed and freed what it took, so the larger counts.
    const CodecChoice choice = ChooseCodecs(head.data(), head.size(), read, fileBytes, imagetype);
    if (!choice.named && !choice.detected)
        return std::nullopt;
    uint64_t most = 0;
    for (const ImageCodec* codec : {choice.named, choice.detected}) {
        if (!codec)
            continue;
        std::optional<std::vector<uint8_t>> jpegHead;
        if (codec == &JpegCodec())
            jpegHead = JpegHeadWithoutMetadata(read, fileBytes);
        const std::vector<uint8_t>& seen = jpegHead ? *jpegHead : head;
        const std::optional<uint64_t> bytes =
            codec->estimateDecodeBytes(seen.data(), seen.size(), read, fileBytes, everyPage);
        if (!bytes)
            return std::nullopt;
        // A codec that reads the file as it needs it never holds it whole.
        most = std::max(most, (codec->readsFromFile() ? 0 : fileBytes) + *bytes);
    }
    return most;
}
