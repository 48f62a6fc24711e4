#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/page_reader.h"
#include "engine/kit/ximage.h"
#include "platform/file_name.h"
#include "platform/regular_file.h"

namespace {

// No decodable image of ours comes near this; larger files are refused
// rather than read into memory. Read, not mapped: a source truncated by
// another program while it is decoded would turn a mapping into a crash.
constexpr qint64 kMaxFileBytes = qint64(2) << 30;

// The grey ramp upside down: white first, black last (min-is-white faxes and
// scans, two-entry palettes listing white first).
bool IsReversedGreyRamp(const CxImage& image)
{
    const uint32_t n = image.GetNumColors();
    if (n < 2 || image.GetPalette() == nullptr)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = uint8_t((n - 1 - i) * 255 / (n - 1));
        const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
        if (c.rgbBlue != v || c.rgbGreen != v || c.rgbRed != v)
            return false;
    }
    return true;
}

// Stores a reversed-ramp image as the ramp with every index i turned into
// n - 1 - i, so that it looks the same and is taken for the bilevel or grey
// image it is (Group 4 for TIFF, one component for JPEG, grey filtering).
// n - 1 - i is the bitwise complement at every depth, so whole bytes are
// inverted; the unused bits at a row's end stay 0.
void StraightenGreyRamp(CxImage& image)
{
    if (!IsReversedGreyRamp(image))
        return;
    const uint32_t rowBits = image.GetWidth() * image.GetBpp();
    const size_t full = rowBits / 8;
    const uint8_t tail = uint8_t(0xFF00 >> (rowBits % 8)); // the used bits of the last byte
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        uint8_t* row = image.ScanLine(y);
        for (size_t i = 0; i < full; ++i)
            row[i] = uint8_t(~row[i]);
        if (rowBits % 8)
            row[full] = uint8_t(~row[full] & tail);
    }
    image.SetGrayPalette();
    const int32_t t = image.GetTransIndex();
    if (t >= 0 && uint32_t(t) < image.GetNumColors())
        image.SetTransIndex(int32_t(image.GetNumColors()) - 1 - t);
}

// Decodes through `decode` (the codec's own, or its page decoder's) and
// settles what every load leaves the same way.
template <class Decode> bool DecodeWith(const ImageCodec& codec, CxImage& image, Decode decode)
{
    image.Destroy();
    image.SetXDPI(96);
    image.SetYDPI(96);
    image.SetExifOrientation(1);
    image.SetDecodeScale(1, 1);
    image.SetNumFrames(0);
    image.SetTransIndex(-1);
    if (decode() && image.IsValid()) {
        image.SetType(codec.formatId());
        StraightenGreyRamp(image);
        return true;
    }
    image.Destroy();
    return false;
}

bool DecodeWith(const ImageCodec& codec, const uint8_t* data, size_t size, CxImage& image)
{
    return DecodeWith(codec, image, [&] { return codec.decode(data, size, image); });
}

// The named format where it takes the bytes, else the one they show.
template <class Attempt>
bool DecodeAsNamedOrFound(const uint8_t* data, size_t size, uint32_t imagetype, Attempt attempt)
{
    const CodecChoice choice = ChooseCodecs(data, std::min(size, kProbeHeadBytes), size, imagetype);
    if (choice.named && attempt(*choice.named))
        return true;
    // The id does not fit the content: try the format the content shows.
    return choice.detected && attempt(*choice.detected);
}

// Memory that runs out while a file is read or decoded fails that file, not
// the caller: whatever the codec made so far goes with it.
template <class Load> bool FailsWithoutMemory(CxImage& image, Load load)
{
    try {
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
        // a buffer larger than the container can hold
    }
    image.Destroy();
    return false;
}

// The file's bytes, when it is a regular file that holds some and memory
// allows.
std::optional<QByteArray> ReadSource(const QString& path)
{
    try {
        std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxFileBytes);
        if (bytes && !bytes->isEmpty())
            return bytes;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

} // namespace

bool CxImage::Decode(const uint8_t* data, size_t size, uint32_t imagetype)
{
    if (data == nullptr || size == 0) {
        Destroy();
        return false;
    }
    return FailsWithoutMemory(*this, [&] {
        if (DecodeAsNamedOrFound(data, size, imagetype, [&](const ImageCodec& codec) {
                return DecodeWith(codec, data, size, *this);
            }))
            return true;
        Destroy();
        return false;
    });
}

bool CxImage::Load(const QString& path, uint32_t imagetype)
{
    const std::optional<QByteArray> bytes = ReadSource(path);
    if (!bytes) {
        Destroy();
        return false;
    }
    return Decode(reinterpret_cast<const uint8_t*>(bytes->constData()), size_t(bytes->size()),
                  imagetype);
}

CxPageReader::CxPageReader() = default;
CxPageReader::~CxPageReader() = default;

bool CxPageReader::Open(const QString& path)
{
    m_pages.reset();
    m_codec = nullptr;
    m_bytes.clear();
    std::optional<QByteArray> bytes = ReadSource(path);
    if (!bytes)
        return false;
    m_bytes = std::move(*bytes);
    return true;
}

bool CxPageReader::Load(CxImage& image, uint32_t imagetype)
{
    const auto* data = reinterpret_cast<const uint8_t*>(m_bytes.constData());
    const size_t size = size_t(m_bytes.size());
    if (size == 0) {
        image.Destroy();
        return false;
    }
    return FailsWithoutMemory(image, [&] {
        const auto attempt = [&](const ImageCodec& codec) {
            if (m_codec != &codec) {
                m_pages = codec.openPages(data, size);
                m_codec = &codec;
            }
            if (!m_pages)
                return DecodeWith(codec, data, size, image);
            return DecodeWith(codec, image, [&] { return m_pages->decode(image); });
        };
        if (DecodeAsNamedOrFound(data, size, imagetype, attempt))
            return true;
        image.Destroy();
        return false;
    });
}

SaveResult RunSave(const std::function<bool()>& encode)
{
    // The C libraries report a failed allocation as any other error; the
    // allocation leaves its errno behind.
    errno = 0;
    try {
        if (encode())
            return SaveResult::Saved;
    } catch (const std::bad_alloc&) {
        return SaveResult::NoMemory;
    } catch (const std::length_error&) {
        return SaveResult::NoMemory; // a buffer larger than the container can hold
    }
    return errno == ENOMEM ? SaveResult::NoMemory : SaveResult::Failed;
}

SaveResult CxImage::EncodeFile(FILE* file, uint32_t imagetype) const
{
    const ImageCodec* codec = CodecForFormat(imagetype);
    if (!file || !IsValid() || !codec || !codec->canWrite())
        return SaveResult::Failed;
    return RunSave([&] { return codec->encode(*this, file); });
}

SaveResult CxImage::SaveFile(const QString& path, uint32_t imagetype) const
{
    const ImageCodec* codec = CodecForFormat(imagetype);
    if (!IsValid() || !codec || !codec->canWrite())
        return SaveResult::Failed;
    const QByteArray name = EncodeFileName(path);
    FILE* file = std::fopen(name.constData(), "wb");
    if (!file)
        return SaveResult::Failed;
    SaveResult result = RunSave([&] { return codec->encode(*this, file); });
    const bool flushed = std::fflush(file) == 0;
    if (std::fclose(file) != 0 || !flushed)
        result = result == SaveResult::Saved ? SaveResult::Failed : result;
    if (result != SaveResult::Saved)
        std::remove(name.constData());
    return result;
}

bool CxImage::IsTypeReadable(uint32_t imagetype)
{
    return CodecForFormat(imagetype) != nullptr;
}

bool CxImage::IsTypeWritable(uint32_t imagetype)
{
    const ImageCodec* codec = CodecForFormat(imagetype);
    return codec && codec->canWrite();
}
