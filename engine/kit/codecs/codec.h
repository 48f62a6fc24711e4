#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/kit/ximage.h"

// The pages of one file, decoded in turn from one open handle.
class PageDecoder {
public:
    virtual ~PageDecoder() = default;
    // As ImageCodec::decode, of the file the decoder was opened on.
    virtual bool decode(CxImage& image) = 0;
};

// One image file format. Implementations are stateless and safe to use from
// several threads at once.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;

    virtual uint32_t formatId() const = 0;
    // True when the leading bytes of a file look like this format.
    virtual bool probe(const uint8_t* data, size_t size) const = 0;
    // The same judged from the file's head (its first kProbeHeadBytes, or the
    // whole of a smaller file) and its size, and where the head does not tell
    // (an icon's image stored past it) from the file read through `read`:
    // what both the load and the size estimate made before it see. Formats
    // without a signature check that the size holds what the header declares.
    virtual bool probeHead(const uint8_t* head, size_t headSize, const ReadFileAt& /*read*/,
                           uint64_t /*fileBytes*/) const
    {
        return probe(head, headSize);
    }
    // Decodes page image.GetFrame() of the file into image (through
    // CxImage::Create or Transfer), sets its page count, transparency,
    // resolution and, for JPEG, the EXIF orientation. Reads the image's decode
    // size hint where the format can use it. False on any fault; the caller
    // then destroys whatever was made.
    [[nodiscard]] virtual bool decode(const uint8_t* data, size_t size, CxImage& image) const = 0;
    // The bytes decoding the file's first page takes at most (the image and
    // the codec's own buffers held with it), from the head of the file (its
    // first bytes, not the whole file); false when the head does not tell.
    [[nodiscard]] virtual bool peekDecodeBytes(const uint8_t* /*head*/, size_t /*size*/,
                                               uint64_t* /*bytes*/) const
    {
        return false;
    }
    // The same for a file of `fileBytes`, read through `read` where the head
    // does not tell (a TIFF's directories, an MNG's images); with
    // `everyPage`, the largest of every page read one after another. Nothing
    // when the file does not tell.
    [[nodiscard]] virtual std::optional<uint64_t>
    estimateDecodeBytes(const uint8_t* head, size_t headSize, const ReadFileAt& /*read*/,
                        uint64_t /*fileBytes*/, bool /*everyPage*/) const
    {
        uint64_t bytes = 0;
        if (!peekDecodeBytes(head, headSize, &bytes))
            return std::nullopt;
        return bytes;
    }
    // True when the codec decodes a file read through a ReadFileAt as it
    // needs its parts (openFile), never holding the whole file in memory.
    virtual bool readsFromFile() const { return false; }
    // Such a decoder of the file of `fileBytes` read through `read`, kept open
    // from one page to the next, so that a page costs the same however many
    // come before it; null where the codec decodes the file's bytes in
    // memory. `read` stays valid while the decoder lives.
    virtual std::unique_ptr<PageDecoder> openFile(const ReadFileAt& /*read*/,
                                                  uint64_t /*fileBytes*/) const
    {
        return nullptr;
    }
    virtual bool canWrite() const { return false; }
    // Writes the image with its codec option, quality and resolution.
    [[nodiscard]] virtual bool encode(const CxImage& /*image*/, FILE* /*file*/) const
    {
        return false;
    }
};

// The bytes of a file's head that choosing its codec and estimating its
// decode look at.
inline constexpr size_t kProbeHeadBytes = 64 * 1024;

// The codecs a load tries, in this order: the named format when the file
// looks like it, then the one its content shows (null where there is none,
// and never the same codec twice). Chosen from the head and the file's size
// only (and what a format's probe reads past it), so that the estimate made
// before a load counts the codecs it will use.
struct CodecChoice {
    const ImageCodec* named = nullptr;
    const ImageCodec* detected = nullptr;
};
CodecChoice ChooseCodecs(const uint8_t* head, size_t headSize, const ReadFileAt& read,
                         uint64_t fileBytes, uint32_t formatId);

// The head of the file read through `read`: its first kProbeHeadBytes, or
// the whole of a smaller file. Empty when it cannot be read.
std::vector<uint8_t> ReadProbeHead(const ReadFileAt& read, uint64_t fileBytes);

// The codec of a format id; null for an id no codec serves.
const ImageCodec* CodecForFormat(uint32_t formatId);

// One accessor per format, each defined in its own codec file.
const ImageCodec& BmpCodec();
const ImageCodec& GifCodec();
const ImageCodec& JpegCodec();
const ImageCodec& PngCodec();
const ImageCodec& IcoCodec();
const ImageCodec& TiffCodec();
const ImageCodec& TgaCodec();
const ImageCodec& PcxCodec();
const ImageCodec& WbmpCodec();
const ImageCodec& WmfCodec();
const ImageCodec& Jp2Codec();
const ImageCodec& JpcCodec();
const ImageCodec& PgxCodec();
const ImageCodec& PnmCodec();
const ImageCodec& RasCodec();
const ImageCodec& MngCodec();
const ImageCodec& RawCodec();
