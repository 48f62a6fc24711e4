#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/page_reader.h"
#include "engine/kit/ximage.h"
#include "platform/file_name.h"
#include "platform/regular_file.h"

namespace {

// A file a codec decodes from memory is read whole, up to this: no image of
// such a format that the kit can hold comes near it, and a larger file would
// only take its size in memory to be refused. A codec that reads the file as
// it needs it (TIFF) is not bound by it. Read, not mapped: a source truncated
// by another program while it is decoded would turn a mapping into a crash.
constexpr uint64_t kMaxFileBytes = uint64_t(2) << 30;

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

// The named format where it takes the file, else the one it shows.
template <class Attempt> bool AttemptChosen(const CodecChoice& choice, Attempt attempt)
{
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

} // namespace

// A regular file open for reading: read where a codec needs it, or whole
// into memory for a codec that decodes bytes.
class CxSourceFile {
public:
    CxSourceFile() = default;
    CxSourceFile(const CxSourceFile&) = delete; // its reader refers to it
    CxSourceFile& operator=(const CxSourceFile&) = delete;

    bool Open(const QString& path)
    {
        qint64 size = 0;
        m_fd = OpenRegularFile(path, &size);
        if (!m_fd.IsValid() || size <= 0)
            return false;
        m_size = uint64_t(size);
        m_read = [this](uint64_t offset, uint8_t* data, size_t bytes) {
            return ReadAt(offset, data, bytes);
        };
        return true;
    }

    uint64_t Size() const { return m_size; }
    const ReadFileAt& Reader() const { return m_read; }

    // The codecs a load of `imagetype` tries, chosen from the head as the
    // estimate chooses them; chosen once for the pages of one file.
    const CodecChoice& Choice(uint32_t imagetype)
    {
        if (!m_choice || m_choiceFor != imagetype) {
            const std::vector<uint8_t> head = ReadProbeHead(m_read, m_size);
            m_choice = ChooseCodecs(head.data(), head.size(), m_read, m_size, imagetype);
            m_choiceFor = imagetype;
        }
        return *m_choice;
    }

    // The whole file, read once; null when it is larger than a whole read may
    // be or cannot be read to its end.
    const QByteArray* Bytes()
    {
        if (!m_bytesTried) {
            m_bytesTried = true;
            if (m_size <= kMaxFileBytes) {
                QByteArray bytes(qsizetype(m_size), Qt::Uninitialized);
                if (m_read(0, reinterpret_cast<uint8_t*>(bytes.data()), size_t(m_size)))
                    m_bytes = std::move(bytes);
            }
        }
        return m_bytes ? &*m_bytes : nullptr;
    }

    // Page image.GetFrame() of the file: through the file for a codec that
    // reads it so (its page decoder kept from one page to the next), else
    // from the file's bytes.
    bool Load(CxImage& image, uint32_t imagetype)
    {
        return FailsWithoutMemory(image, [&] {
            const auto attempt = [&](const ImageCodec& codec) {
                if (codec.readsFromFile()) {
                    if (m_pagesCodec != &codec) {
                        m_pages = codec.openFile(m_read, m_size);
                        m_pagesCodec = &codec;
                    }
                    return m_pages &&
                           DecodeWith(codec, image, [&] { return m_pages->decode(image); });
                }
                const QByteArray* bytes = Bytes();
                return bytes &&
                       DecodeWith(codec, reinterpret_cast<const uint8_t*>(bytes->constData()),
                                  size_t(bytes->size()), image);
            };
            if (AttemptChosen(Choice(imagetype), attempt))
                return true;
            image.Destroy();
            return false;
        });
    }

private:
    // Small reads (a directory's fields, a short strip) are served from one
    // block read ahead: walking a file of many small parts costs a system
    // call a block, not one a field.
    static constexpr size_t kBlockBytes = 64 * 1024;

    bool ReadAt(uint64_t offset, uint8_t* data, size_t bytes)
    {
        if (offset > m_size || bytes > m_size - offset)
            return false;
        if (bytes == 0)
            return true;
        if (bytes >= kBlockBytes / 2)
            return ReadFullAt(m_fd.Get(), offset, data, bytes);
        if (offset < m_blockAt || offset + bytes > m_blockAt + m_block.size()) {
            m_block.resize(size_t(std::min<uint64_t>(kBlockBytes, m_size - offset)));
            if (!ReadFullAt(m_fd.Get(), offset, m_block.data(), m_block.size())) {
                m_block.clear();
                return false;
            }
            m_blockAt = offset;
        }
        std::memcpy(data, m_block.data() + (offset - m_blockAt), bytes);
        return true;
    }

    UniqueFd m_fd;
    uint64_t m_size = 0;
    std::vector<uint8_t> m_block;
    uint64_t m_blockAt = 0;
    ReadFileAt m_read;
    std::optional<CodecChoice> m_choice;
    uint32_t m_choiceFor = 0;
    bool m_bytesTried = false;
    std::optional<QByteArray> m_bytes;
    const ImageCodec* m_pagesCodec = nullptr; // the codec m_pages belongs to
    std::unique_ptr<PageDecoder> m_pages;
};

bool CxImage::Decode(const uint8_t* data, size_t size, uint32_t imagetype)
{
    if (data == nullptr || size == 0) {
        Destroy();
        return false;
    }
    return FailsWithoutMemory(*this, [&] {
        const CodecChoice choice = ChooseCodecs(data, std::min(size, kProbeHeadBytes),
                                                MemoryReader(data, size), size, imagetype);
        if (AttemptChosen(choice, [&](const ImageCodec& codec) {
                return DecodeWith(codec, data, size, *this);
            }))
            return true;
        Destroy();
        return false;
    });
}

bool CxImage::Load(const QString& path, uint32_t imagetype)
{
    CxSourceFile file;
    if (!file.Open(path)) {
        Destroy();
        return false;
    }
    return file.Load(*this, imagetype);
}

CxPageReader::CxPageReader() = default;
CxPageReader::~CxPageReader() = default;

bool CxPageReader::Open(const QString& path)
{
    m_file = std::make_unique<CxSourceFile>();
    if (m_file->Open(path))
        return true;
    m_file.reset();
    return false;
}

bool CxPageReader::Load(CxImage& image, uint32_t imagetype)
{
    if (!m_file) {
        image.Destroy();
        return false;
    }
    return m_file->Load(image, imagetype);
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
