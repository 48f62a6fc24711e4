/*
 * Edits the TIFF structure of an Exif block in place. ReadHeader and FirstDirectory find the byte
 * order and the first directory, checking that all its entries lie in the buffer, so the later
 * loops index without further checks. Order reads and writes values in that byte order and builds
 * one-SHORT entries. PatchExif rewrites existing entries or appends a grown copy of the directory,
 * DropUnfittingColourProfile shifts entries down within the directory, and ResolutionOnlyExif
 * builds a fresh little-endian block.
 */
#include "engine/exif_patch.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/icc_profile.h"
#include "engine/kit/codecs/byte_io.h"

namespace {

constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kXResolution = 0x011A;
constexpr uint16_t kYResolution = 0x011B;
constexpr uint16_t kInterColorProfile = 0x8773;
constexpr uint16_t kShort = 3;
constexpr size_t kEntrySize = 12;

// Little-endian by default, which ResolutionOnlyExif relies on.
struct Order {
    bool little = true;

    uint16_t Get16(const uint8_t* p) const { return ::Get16(p, little); }
    uint32_t Get32(const uint8_t* p) const { return ::Get32(p, little); }
    void Put16(uint8_t* p, uint16_t v) const { ::Put16(p, v, little); }
    void Put32(uint8_t* p, uint32_t v) const { ::Put32(p, v, little); }
    // One SHORT held in the entry itself; the value field's other two bytes are zero.
    std::array<uint8_t, kEntrySize> ShortEntry(uint16_t tag, uint16_t value) const
    {
        // Value-initialised, so the unused half of the value field stays zero.
        std::array<uint8_t, kEntrySize> e{};
        Put16(&e[0], tag);
        Put16(&e[2], kShort);
        Put32(&e[4], 1);
        Put16(&e[8], value);
        return e;
    }
};

bool ReadHeader(const std::vector<uint8_t>& tiff, Order* order, uint32_t* ifd0)
{
    // The header is the two-byte order mark, the number 42 and the 32-bit offset of the first
    // directory.
    if (tiff.size() < 8)
        return false;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        order->little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        order->little = false;
    else
        return false;
    if (order->Get16(&tiff[2]) != 42)
        return false;
    *ifd0 = order->Get32(&tiff[4]);
    return true;
}

// Where the first directory's entries lie: [first, first + count * 12).
bool FirstDirectory(const std::vector<uint8_t>& tiff, Order* order, size_t* first, size_t* count)
{
    uint32_t ifd0 = 0;
    if (!ReadHeader(tiff, order, &ifd0))
        return false;
    const size_t size = tiff.size();
    // The directory must start past the header and leave room for its 2-byte count; ifd0 > size is
    // tested first so that size - ifd0 does not wrap.
    if (ifd0 < 8 || ifd0 > size || size - ifd0 < 2)
        return false;
    *count = order->Get16(&tiff[ifd0]);
    *first = size_t(ifd0) + 2;
    // Division avoids overflowing count * 12. E.g. size 100 and first 10 leave room for 7 entries,
    // so a count of 8 fails. The 4-byte next offset is not required here; callers check it
    // themselves.
    return (size - *first) / kEntrySize >= *count;
}

// The bytes of an entry's value when it is a run of bytes within the block
// (a profile is UNDEFINED, or BYTE); a value of any other kind reads as none.
bool ByteValue(const std::vector<uint8_t>& tiff, const Order& order, size_t entry,
               const uint8_t** data, size_t* size)
{
    const uint16_t type = order.Get16(&tiff[entry + 2]);
    if (type != 1 && type != 7)
        return false;
    const size_t count = order.Get32(&tiff[entry + 4]);
    // Up to four bytes sit in the value field itself; otherwise the field is an offset, checked
    // against the block without overflow.
    if (count <= 4) {
        *data = &tiff[entry + 8];
    } else {
        const size_t offset = order.Get32(&tiff[entry + 8]);
        if (offset > tiff.size() || tiff.size() - offset < count)
            return false;
        *data = &tiff[offset];
    }
    *size = count;
    return true;
}

} // namespace

void DropUnfittingColourProfile(std::vector<uint8_t>* tiff, int components)
{
    Order order;
    size_t first = 0;
    size_t count = 0;
    if (!FirstDirectory(*tiff, &order, &first, &count))
        return;
    // i advances only past a kept entry; after a removal the same slot holds the next entry.
    for (size_t i = 0; i < count;) {
        const size_t e = first + i * kEntrySize;
        const uint8_t* profile = nullptr;
        size_t profileSize = 0;
        // A profile entry whose value cannot be read as bytes is removed as well.
        if (order.Get16(&(*tiff)[e]) != kInterColorProfile ||
            (ByteValue(*tiff, order, e, &profile, &profileSize) &&
             IccProfileFits(profile, profileSize, profileSize, components))) {
            ++i;
            continue;
        }
        // The later entries and the next directory's offset move up; the
        // freed entry at the end is cleared.
        const size_t end = first + count * kEntrySize;
        // Up to four bytes of next-directory offset follow the entries, fewer if the block ends
        // early. All of it moves up 12 bytes, and the 12 bytes after it are zeroed.
        const size_t tail = std::min<size_t>(tiff->size() - end, 4);
        uint8_t* base = tiff->data();
        std::memmove(base + e, base + e + kEntrySize, end + tail - e - kEntrySize);
        std::memset(base + end + tail - kEntrySize, 0, kEntrySize);
        --count;
        // The entry count sits in the two bytes just before the first entry.
        order.Put16(base + first - 2, uint16_t(count));
    }
}

ExifPatchResult PatchExif(std::vector<uint8_t>* tiff, const MetadataSettings& settings,
                          size_t maxSize)
{
    Order order;
    size_t first = 0;
    size_t count = 0;
    if (!FirstDirectory(*tiff, &order, &first, &count))
        return ExifPatchResult::Unreadable;
    const size_t size = tiff->size();
    const size_t end = first + count * kEntrySize;

    bool hasX = false;
    bool hasY = false;
    // A matching entry is overwritten whatever type and count it had.
    for (size_t e = first; e < end; e += kEntrySize) {
        const uint16_t tag = order.Get16(&(*tiff)[e]);
        uint16_t value = 0;
        if (tag == kXResolution) {
            value = settings.dpiX;
            hasX = true;
        } else if (tag == kYResolution) {
            value = settings.dpiY;
            hasY = true;
        } else if (tag == kOrientation && settings.orientationApplied) {
            value = 1;
        } else {
            continue;
        }
        const auto entry = order.ShortEntry(tag, value);
        std::copy(entry.begin(), entry.end(), tiff->begin() + std::ptrdiff_t(e));
    }
    if (hasX && hasY)
        return ExifPatchResult::Patched;

    // The directory is copied to the end with the missing entries in tag
    // order; the old one stays behind, unreferenced, so no offset changes.
    std::vector<std::array<uint8_t, kEntrySize>> entries;
    entries.reserve(count + 2);
    for (size_t e = first; e < end; e += kEntrySize) {
        std::array<uint8_t, kEntrySize> entry;
        std::copy_n(tiff->begin() + std::ptrdiff_t(e), kEntrySize, entry.begin());
        entries.push_back(entry);
    }
    // Each entry goes in before the first one with a higher tag; e.g. among 0x010F, 0x0112 and
    // 0x0131, XResolution (0x011A) goes before 0x0131.
    const auto add = [&](uint16_t tag, uint16_t value) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return order.Get16(&e[0]) > tag; });
        entries.insert(at, order.ShortEntry(tag, value));
    };
    if (!hasX)
        add(kXResolution, settings.dpiX);
    if (!hasY)
        add(kYResolution, settings.dpiY);
    // The chain to the next directory is carried over; a block ending before the offset gives 0.
    const uint32_t next = size - end >= 4 ? order.Get32(&(*tiff)[end]) : 0;

    // E.g. a size of 301 starts the directory at 302; resize zero-fills the padding byte.
    const size_t start = size + (size & 1); // directories start on a word boundary
    // The new directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset: start 302
    // with 10 entries gives 428.
    const size_t grown = start + 2 + entries.size() * kEntrySize + 4;
    // The count must fit in 16 bits and the new offset in the header's 32 bits.
    if (entries.size() > 0xFFFF || grown > maxSize || grown > 0xFFFFFFFFu)
        return ExifPatchResult::DoesNotFit;
    tiff->resize(grown, 0);
    uint8_t* p = tiff->data() + start;
    order.Put16(p, uint16_t(entries.size()));
    p += 2;
    for (const auto& entry : entries) {
        std::copy(entry.begin(), entry.end(), p);
        p += kEntrySize;
    }
    order.Put32(p, next);
    // Byte 4 is the header's first-directory offset.
    order.Put32(tiff->data() + 4, uint32_t(start));
    return ExifPatchResult::Patched;
}

std::vector<uint8_t> ResolutionOnlyExif(const MetadataSettings& settings)
{
    // An 8-byte header pointing at a directory at 8, then two bytes for the count set below.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    const Order order;
    for (const auto& entry : {order.ShortEntry(kXResolution, settings.dpiX),
                              order.ShortEntry(kYResolution, settings.dpiY)})
        tiff.insert(tiff.end(), entry.begin(), entry.end());
    // A next offset of 0 ends the chain of directories.
    tiff.insert(tiff.end(), 4, 0);
    order.Put16(&tiff[8], 2);
    return tiff;
}
