// The signatures of the codecs that live in the module.
#include <cstring>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

// Compares the whole literal, zero bytes included.
template <size_t N>
bool StartsWith(const uint8_t* data, size_t size, const char (&text)[N], size_t offset = 0)
{
    return size >= offset + N - 1 && std::memcmp(data + offset, text, N - 1) == 0;
}

} // namespace

// The JPEG 2000 signature box that opens every JP2 file.
bool ProbeJp2(const uint8_t* data, size_t size)
{
    static constexpr uint8_t kSignature[12] = {0,   0,   0,    0x0C, 'j',  'P',
                                               ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// A bare code stream starts with the SOC marker followed by SIZ.
bool ProbeJpc(const uint8_t* data, size_t size)
{
    return size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

bool ProbeMng(const uint8_t* data, size_t size)
{
    static constexpr uint8_t kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr uint8_t kJngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 &&
           (std::memcmp(data, kMngSignature, 8) == 0 || std::memcmp(data, kJngSignature, 8) == 0);
}

// Signatures only: most raw formats are TIFF files underneath (NEF, CR2, DNG,
// ARW, PEF, ...) or variants of its header (ORF, RW2); the others carry their
// own marks. Detection tries this codec last, so a TIFF-like file reaches it
// only when it is named as camera raw.
bool ProbeRaw(const uint8_t* data, size_t size)
{
    if (size < 16)
        return false;
    return StartsWith(data, size, "II*\0") || StartsWith(data, size, "MM\0*") ||
           StartsWith(data, size, "IIRO") || StartsWith(data, size, "IIRS") ||
           StartsWith(data, size, "MMOR") || StartsWith(data, size, "IIU\0") ||
           (StartsWith(data, size, "II\x1a") && StartsWith(data, size, "HEAPCCDR", 6)) ||
           StartsWith(data, size, "FUJIFILMCCD-RAW") || StartsWith(data, size, "\0MRM") ||
           StartsWith(data, size, "FOVb");
}

// The placeable header's key, or a bare metafile header: type 1 (memory) or
// 2 (disk), nine words long, version 0x0100 or 0x0300.
bool ProbeWmf(const uint8_t* data, size_t size)
{
    if (size >= 22 && Le32(data) == 0x9AC6CDD7)
        return true;
    if (size < 18)
        return false;
    const uint16_t type = Le16(data), words = Le16(data + 2), version = Le16(data + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}
