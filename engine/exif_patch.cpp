#include "engine/exif_patch.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kXResolution = 0x011A;
constexpr uint16_t kYResolution = 0x011B;
constexpr uint16_t kShort = 3;
constexpr size_t kEntrySize = 12;

struct Order {
    bool little = true;

    uint16_t Get16(const uint8_t* p) const
    {
        return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t Get32(const uint8_t* p) const
    {
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                            uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                            uint32_t(p[3]);
    }
    void Put16(uint8_t* p, uint16_t v) const
    {
        p[little ? 0 : 1] = uint8_t(v);
        p[little ? 1 : 0] = uint8_t(v >> 8);
    }
    void Put32(uint8_t* p, uint32_t v) const
    {
        for (int i = 0; i < 4; ++i)
            p[little ? i : 3 - i] = uint8_t(v >> (8 * i));
    }
    // One SHORT held in the entry itself; the value field's other two bytes are zero.
    std::array<uint8_t, kEntrySize> ShortEntry(uint16_t tag, uint16_t value) const
    {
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

} // namespace

ExifPatchResult PatchExif(std::vector<uint8_t>* tiff, const MetadataSettings& settings,
                          size_t maxSize)
{
    Order order;
    uint32_t ifd0 = 0;
    if (!ReadHeader(*tiff, &order, &ifd0))
        return ExifPatchResult::Unreadable;
    const size_t size = tiff->size();
    if (ifd0 < 8 || ifd0 > size || size - ifd0 < 2)
        return ExifPatchResult::Unreadable;
    const size_t count = order.Get16(&(*tiff)[ifd0]);
    const size_t first = size_t(ifd0) + 2;
    if ((size - first) / kEntrySize < count)
        return ExifPatchResult::Unreadable;
    const size_t end = first + count * kEntrySize;

    bool hasX = false;
    bool hasY = false;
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
    const auto add = [&](uint16_t tag, uint16_t value) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return order.Get16(&e[0]) > tag; });
        entries.insert(at, order.ShortEntry(tag, value));
    };
    if (!hasX)
        add(kXResolution, settings.dpiX);
    if (!hasY)
        add(kYResolution, settings.dpiY);
    const uint32_t next = size - end >= 4 ? order.Get32(&(*tiff)[end]) : 0;

    const size_t start = size + (size & 1); // directories start on a word boundary
    const size_t grown = start + 2 + entries.size() * kEntrySize + 4;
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
    order.Put32(tiff->data() + 4, uint32_t(start));
    return ExifPatchResult::Patched;
}

std::vector<uint8_t> ResolutionOnlyExif(const MetadataSettings& settings)
{
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    const Order order;
    for (const auto& entry : {order.ShortEntry(kXResolution, settings.dpiX),
                              order.ShortEntry(kYResolution, settings.dpiY)})
        tiff.insert(tiff.end(), entry.begin(), entry.end());
    tiff.insert(tiff.end(), 4, 0);
    order.Put16(&tiff[8], 2);
    return tiff;
}
