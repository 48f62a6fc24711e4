#include "engine/jpeg_metadata_segments.h"

#include <cstring>
#include <vector>

#include "engine/exif_patch.h"
#include "engine/icc_profile.h"

namespace {

constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kCom = 0xFE;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;
constexpr size_t kMaxPayload = 0xFFFF - 2;

constexpr char kExifId[] = "Exif\0\0";
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpExtensionId[] = "http://ns.adobe.com/xmp/extension/";
constexpr char kPhotoshopId[] = "Photoshop 3.0";
constexpr char kIccId[] = "ICC_PROFILE";
// The identifier, then the chunk's sequence number and the chunk count.
constexpr size_t kIccChunkHead = sizeof kIccId + 2;

struct Segment {
    uint8_t marker = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;

    // `id` with its terminating zero.
    bool StartsWith(const char* id, size_t idSize) const
    {
        return size >= idSize && std::memcmp(payload, id, idSize) == 0;
    }
};

// The marker segments of a JPEG header, up to the start of scan. A segment
// that runs past the data, or bytes that are not a marker, end the list;
// `complete` says whether the list ended before the data did.
std::vector<Segment> HeaderSegments(const uint8_t* data, size_t size, bool* complete = nullptr)
{
    std::vector<Segment> segments;
    bool whole = true;
    size_t pos = 2;
    for (;;) {
        if (size - pos < 4) {
            whole = false;
            break;
        }
        if (data[pos] != 0xFF)
            break;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == kSos || marker == kEoi)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            pos += 2;
            continue;
        }
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2)
            break;
        if (size - pos - 2 < length) {
            whole = false;
            break;
        }
        segments.push_back({marker, data + pos + 4, length - 2});
        pos += 2 + length;
    }
    if (complete)
        *complete = whole;
    return segments;
}

void AppendSegment(QByteArray* out, uint8_t marker, const uint8_t* head, size_t headSize,
                   const uint8_t* body, size_t bodySize)
{
    const size_t length = headSize + bodySize + 2;
    const char prefix[4] = {char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)};
    out->append(prefix, 4);
    out->append(reinterpret_cast<const char*>(head), qsizetype(headSize));
    if (bodySize)
        out->append(reinterpret_cast<const char*>(body), qsizetype(bodySize));
}

bool IsFrameHeader(uint8_t marker)
{
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A JPEG source: its start of image and the marker after it.
bool IsJpegSource(const uint8_t* source, size_t size)
{
    return source && size >= 3 && source[0] == 0xFF && source[1] == 0xD8 && source[2] == 0xFF;
}

// One chunk of a colour profile.
bool IsIccChunk(const Segment& s)
{
    return s.marker == kApp2 && s.StartsWith(kIccId, sizeof kIccId);
}

// The APP2 segments of the one colour profile that is there whole and fits
// `components`, in sequence order; none when there is no such profile. A
// profile starts at a chunk numbered 1 and takes the chunks of its count that
// follow, up to the next chunk numbered 1 (the first one takes those before
// it too): it is whole when it holds each number from 1 to the count once.
// Whatever else is there (a second profile, a repeated or stray chunk, an
// incomplete set) stays behind: readers refuse a set with any of it. Of
// several whole profiles, the first that fits.
std::vector<const Segment*> FittingIccProfile(const std::vector<const Segment*>& segments,
                                              int components)
{
    const auto sequence = [](const Segment* s) { return s->payload[sizeof kIccId]; };
    const auto count = [](const Segment* s) { return s->payload[sizeof kIccId + 1]; };
    std::vector<const Segment*> profile;
    const auto take = [&](const Segment* s) {
        if (count(s) == profile.size() && !profile[sequence(s) - 1])
            profile[sequence(s) - 1] = s;
    };
    const auto fits = [&] {
        size_t whole = 0;
        for (const Segment* s : profile) {
            if (!s)
                return false;
            whole += s->size - kIccChunkHead;
        }
        return !profile.empty() &&
               IccProfileFits(profile[0]->payload + kIccChunkHead, profile[0]->size - kIccChunkHead,
                              whole, components);
    };
    std::vector<const Segment*> ahead; // chunks before the first one numbered 1
    for (const Segment* s : segments) {
        if (s->size < kIccChunkHead || sequence(s) < 1 || sequence(s) > count(s))
            continue;
        if (sequence(s) != 1) {
            if (profile.empty())
                ahead.push_back(s);
            else
                take(s);
            continue;
        }
        if (fits())
            return profile;
        const bool first = profile.empty();
        profile.assign(count(s), nullptr);
        profile[0] = s;
        if (first) {
            for (const Segment* a : ahead)
                take(a);
        }
    }
    return fits() ? profile : std::vector<const Segment*>();
}

} // namespace

int JpegComponentCount(const uint8_t* jpeg, size_t size)
{
    if (!jpeg || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return 0;
    for (const Segment& s : HeaderSegments(jpeg, size))
        if (IsFrameHeader(s.marker))
            return s.size >= 6 ? s.payload[5] : 0;
    return 0;
}

bool JpegHeaderComplete(const uint8_t* data, size_t size)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return size >= 3;
    bool complete = false;
    HeaderSegments(data, size, &complete);
    return complete;
}

SegmentCopyResult CopyJpegMetadataSegments(const uint8_t* source, size_t sourceSize,
                                           const uint8_t* jpeg, size_t size,
                                           const MetadataSettings& settings, QByteArray* out)
{
    if (!IsJpegSource(source, sourceSize))
        return SegmentCopyResult::NotJpeg;
    if (!jpeg || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return SegmentCopyResult::BadOutput;

    // A header cut short still gives the segments before the cut.
    const std::vector<Segment> segments = HeaderSegments(source, sourceSize);
    const Segment* exif = nullptr;
    std::vector<const Segment*> xmp, icc, photoshop, comments;
    for (const Segment& s : segments) {
        if (s.marker == kApp1 && s.StartsWith(kExifId, sizeof kExifId - 1)) {
            if (!exif) // readers take the first
                exif = &s;
        } else if (s.marker == kApp1 && (s.StartsWith(kXmpId, sizeof kXmpId) ||
                                         s.StartsWith(kXmpExtensionId, sizeof kXmpExtensionId))) {
            xmp.push_back(&s);
        } else if (IsIccChunk(s)) {
            icc.push_back(&s);
        } else if (s.marker == kApp13 && s.StartsWith(kPhotoshopId, sizeof kPhotoshopId)) {
            photoshop.push_back(&s);
        } else if (s.marker == kCom) {
            comments.push_back(&s);
        }
    }

    // A profile for other channels than the output's would misdescribe its
    // pixels, in the segments or in the Exif block.
    const int components = JpegComponentCount(jpeg, size);
    icc = FittingIccProfile(icc, components);

    constexpr size_t idSize = sizeof kExifId - 1;
    std::vector<uint8_t> tiff;
    ExifPatchResult patched = ExifPatchResult::Unreadable;
    if (exif) {
        tiff.assign(exif->payload + idSize, exif->payload + exif->size);
        DropUnfittingColourProfile(&tiff, components);
        patched = PatchExif(&tiff, settings, kMaxPayload - idSize);
    }
    if (patched == ExifPatchResult::DoesNotFit)
        return SegmentCopyResult::ExifTooLarge;
    if (patched == ExifPatchResult::Unreadable)
        tiff = ResolutionOnlyExif(settings);

    // The encoder's JFIF segment stays first, as viewers expect.
    size_t insertAt = 2;
    if (size >= 11 && jpeg[2] == 0xFF && jpeg[3] == kApp0 &&
        std::memcmp(jpeg + 6, "JFIF", 5) == 0) {
        const size_t length = size_t(jpeg[4]) << 8 | jpeg[5];
        if (length >= 2 && size - 4 >= length)
            insertAt = 4 + length;
    }

    QByteArray result;
    size_t total = size + 4 + idSize + tiff.size();
    for (const auto* list : {&xmp, &icc, &photoshop, &comments})
        for (const Segment* s : *list)
            total += 4 + s->size;
    result.reserve(qsizetype(total));
    result.append(reinterpret_cast<const char*>(jpeg), qsizetype(insertAt));
    AppendSegment(&result, kApp1, reinterpret_cast<const uint8_t*>(kExifId), idSize, tiff.data(),
                  tiff.size());
    for (const auto* list : {&xmp, &icc, &photoshop, &comments})
        for (const Segment* s : *list)
            AppendSegment(&result, s->marker, s->payload, s->size, nullptr, 0);
    result.append(reinterpret_cast<const char*>(jpeg + insertAt), qsizetype(size - insertAt));
    *out = std::move(result);
    return SegmentCopyResult::Copied;
}

std::optional<JpegSourceMetadata> SplitJpegColourProfile(const uint8_t* source, size_t sourceSize,
                                                         int components)
{
    if (!IsJpegSource(source, sourceSize))
        return std::nullopt;
    const std::vector<Segment> segments = HeaderSegments(source, sourceSize);
    JpegSourceMetadata split;
    split.header.append(reinterpret_cast<const char*>(source), 2);
    std::vector<const Segment*> icc;
    for (const Segment& s : segments) {
        if (IsIccChunk(s))
            icc.push_back(&s);
        else
            split.header.append(reinterpret_cast<const char*>(s.payload - 4),
                                qsizetype(s.size + 4));
    }
    split.header.append("\xFF\xD9", 2);
    for (const Segment* s : FittingIccProfile(icc, components))
        split.profile.append(reinterpret_cast<const char*>(s->payload + kIccChunkHead),
                             qsizetype(s->size - kIccChunkHead));
    return split;
}
