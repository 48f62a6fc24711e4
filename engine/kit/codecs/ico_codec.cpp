#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/dib.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

constexpr size_t kDirHeader = 6;
constexpr size_t kDirEntry = 16;
constexpr uint32_t kMaxIconSide = 256;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPng(const uint8_t* p, size_t size)
{
    return size >= sizeof kPngSignature && std::memcmp(p, kPngSignature, sizeof kPngSignature) == 0;
}

// One image of the directory, measured from its own header: the directory's
// size and depth bytes are often wrong (0 means 256, and depth is left 0).
struct Entry {
    size_t offset = 0;
    size_t length = 0;
    uint64_t area = 0;
    uint32_t depth = 0;
    size_t order = 0;
    bool png = false;
};

// Measures the image whose first `available` bytes are at `p`.
bool MeasureImage(const uint8_t* p, size_t available, Entry* e)
{
    if (IsPng(p, available)) {
        if (available < 33)
            return false;
        // IHDR: width, height, bit depth, colour type.
        static constexpr uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint8_t colourType = p[25];
        e->png = true;
        e->area = uint64_t(Be32(p + 16)) * Be32(p + 20);
        e->depth = p[24] * (colourType < 7 ? kChannels[colourType] : 0);
        return true;
    }
    DibHeader header;
    if (!ReadDibHeader(p, available, &header) || header.width <= 0 || header.height <= 0)
        return false;
    e->area = uint64_t(header.width) * uint64_t(header.height / 2);
    e->depth = header.bpp;
    return true;
}

// The place of an entry's image in a file of `fileBytes`; false when it lies
// inside the directory's header or past the end.
bool PlaceEntry(const uint8_t* dir, uint64_t fileBytes, Entry* e)
{
    const uint32_t offset = Le32(dir + 12);
    const uint32_t length = Le32(dir + 8);
    if (offset < kDirHeader + kDirEntry || offset >= fileBytes || length == 0)
        return false;
    e->offset = offset;
    e->length = size_t(std::min<uint64_t>(length, fileBytes - offset));
    return true;
}

bool MeasureEntry(const uint8_t* data, size_t size, const uint8_t* dir, Entry* e)
{
    return PlaceEntry(dir, size, e) && MeasureImage(data + e->offset, e->length, e);
}

// The same for an image that may lie past the head: its header is read from
// the file.
bool MeasureEntryAt(const ReadFileAt& read, uint64_t fileBytes, const uint8_t* dir, Entry* e)
{
    // A PNG's signature and IHDR, or the largest DIB header.
    constexpr size_t kImageHeader = 128;
    if (!PlaceEntry(dir, fileBytes, e))
        return false;
    uint8_t header[kImageHeader];
    const size_t n = std::min(e->length, kImageHeader);
    return read(e->offset, header, n) && MeasureImage(header, n, e);
}

// The entries the directory holds: it cannot run into the first-listed
// image, so a larger count is wrong.
size_t EntryCount(const uint8_t* d)
{
    const size_t firstImage = Le32(d + kDirHeader + 12);
    return std::min<size_t>(Le16(d + 4), (firstImage - kDirHeader) / kDirEntry);
}

bool IsDirectoryHeader(const uint8_t* data, size_t size)
{
    if (size < kDirHeader + kDirEntry || Le16(data) != 0)
        return false;
    const uint16_t type = Le16(data + 2);
    return (type == 1 || type == 2) && Le16(data + 4) > 0;
}

// One image an icon holds: where its bytes lie.
struct IconImage {
    size_t offset = 0;
    size_t length = 0;
    bool png = false;
};

// The images of an icon, best first: the largest, then the deepest. An entry
// whose bytes overlap those of an image before it is no other image (entries
// sharing an offset are one, and a PNG's chunks may hold another's header):
// it is left out, so that each image is decoded once however often the
// directory lists it, and a failed one is not tried again.
std::vector<IconImage> IconImages(const uint8_t* data, size_t size)
{
    std::vector<IconImage> images;
    if (!IsDirectoryHeader(data, size))
        return images;
    const size_t count = EntryCount(data);
    std::vector<Entry> entries;
    for (size_t i = 0; i < count && kDirHeader + (i + 1) * kDirEntry <= size; ++i) {
        Entry e;
        e.order = i;
        if (MeasureEntry(data, size, data + kDirHeader + i * kDirEntry, &e))
            entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.area != b.area ? a.area > b.area : a.depth > b.depth;
    });
    // The start and end of each image kept; they never overlap, so their ends
    // rise with their starts.
    std::map<size_t, size_t> kept;
    for (const Entry& e : entries) {
        const size_t end = e.offset + e.length;
        const auto after = kept.lower_bound(end);
        if (after != kept.begin() && std::prev(after)->second > e.offset)
            continue;
        kept.emplace(e.offset, end);
        images.push_back({e.offset, e.length, e.png});
    }
    return images;
}

// Icons (type 1) and cursors (type 2): a directory of images, each a DIB with
// an AND mask or a PNG file. We read the largest, then the deepest, image.
class IcoFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_ICO; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        Entry first;
        return IsDirectoryHeader(data, size) && MeasureEntry(data, size, data + kDirHeader, &first);
    }

    // The first-listed image may be stored anywhere in the file.
    bool probeHead(const uint8_t* head, size_t headSize, const ReadFileAt& read,
                   uint64_t fileBytes) const override
    {
        Entry first;
        return IsDirectoryHeader(head, headSize) &&
               MeasureEntryAt(read, fileBytes, head + kDirHeader, &first);
    }

    // The largest image, as a PNG with alpha is read (colour and alpha rows,
    // then the image). The directory and each image's header are read from
    // the file, each image once however often it is listed.
    std::optional<uint64_t> estimateDecodeBytes(const uint8_t* head, size_t headSize,
                                                const ReadFileAt& read, uint64_t fileBytes,
                                                bool /*everyPage*/) const override
    {
        if (!probeHead(head, headSize, read, fileBytes))
            return std::nullopt;
        std::vector<uint8_t> dir(EntryCount(head) * kDirEntry);
        if (!read(kDirHeader, dir.data(), dir.size()))
            return std::nullopt;
        std::unordered_set<size_t> measured;
        uint64_t largest = 0;
        for (size_t at = 0; at < dir.size(); at += kDirEntry) {
            Entry e;
            if (!PlaceEntry(dir.data() + at, fileBytes, &e) || !measured.insert(e.offset).second)
                continue;
            if (MeasureEntryAt(read, fileBytes, dir.data() + at, &e))
                largest = std::max(largest, e.area <= CxImage::kMaxPixels ? e.area : 0);
        }
        return largest * 8;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size))
            return false;
        // A broken image gives way to the next best one.
        for (const IconImage& e : IconImages(data, size)) {
            if (DecodeEntry(data + e.offset, e.length, e.png, image)) {
                image.SetNumFrames(int32_t(EntryCount(data)));
                return true;
            }
        }
        return false;
    }

    bool canWrite() const override { return true; }

    // One icon entry; sides above 256 cannot be held by the directory and are refused.
    bool encode(const CxImage& image, FILE* file) const override
    {
        const uint32_t width = image.GetWidth(), height = image.GetHeight();
        if (!image.IsValid() || width > kMaxIconSide || height > kMaxIconSide)
            return false;
        std::vector<uint8_t> out(kDirHeader + kDirEntry, 0);
        if (!EncodeDib(image, DibKind::Icon, out))
            return false;
        const uint8_t* dib = out.data() + kDirHeader + kDirEntry;
        const uint16_t bpp = Le16(dib + 14);
        const uint32_t bytes = uint32_t(out.size() - kDirHeader - kDirEntry);
        uint8_t* d = out.data();
        d[2] = 1; // icon
        d[4] = 1; // one image
        uint8_t* entry = d + kDirHeader;
        entry[0] = uint8_t(width & 0xFF); // 256 is written as 0
        entry[1] = uint8_t(height & 0xFF);
        entry[2] = bpp < 8 ? uint8_t(1u << bpp) : 0;
        entry[4] = 1; // planes
        entry[6] = uint8_t(bpp);
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = uint8_t(bytes >> (8 * i));
            entry[12 + i] = uint8_t((kDirHeader + kDirEntry) >> (8 * i));
        }
        return WriteBytes(file, out);
    }

private:
    static bool DecodeEntry(const uint8_t* p, size_t length, bool png, CxImage& image)
    {
        if (png) {
            const ImageCodec* codec = CodecForFormat(CXIMAGE_FORMAT_PNG);
            return codec && codec->decode(p, length, image) && image.IsValid();
        }
        DibDecodeParams params;
        params.icon = true;
        if (!DecodeDib(p, length, params, image))
            return false;
        // Icon headers carry no resolution worth keeping.
        image.SetXDPI(96);
        image.SetYDPI(96);
        return true;
    }
};

} // namespace

const ImageCodec& IcoCodec()
{
    static const IcoFormat codec;
    return codec;
}
