/*
 * Reads images from memory or files through the codec registry and writes them to files. Decode
 * first tries the codec the format id names, if its probe accepts the bytes, and then the codec
 * the content reveals; a failed Decode leaves the image destroyed. Load reads the whole file and
 * passes it to Decode. Save and Encode need a valid image and a codec that can write the format.
 */
#include <QFile>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"

namespace {

// Defaults are set before each attempt, so a codec that reports no DPI, orientation, frame count
// or transparency leaves these values and none from the previous image; the format id is set only
// after a decode that yields a valid image.
bool DecodeWith(const ImageCodec& codec, const uint8_t* data, size_t size, CxImage& image)
{
    image.Destroy();
    image.SetXDPI(96);
    image.SetYDPI(96);
    image.SetExifOrientation(1);
    image.SetNumFrames(0);
    image.SetTransIndex(-1);
    if (codec.decode(data, size, image) && image.IsValid()) {
        image.SetType(codec.formatId());
        return true;
    }
    image.Destroy();
    return false;
}

} // namespace

bool CxImage::Decode(const uint8_t* data, size_t size, uint32_t imagetype)
{
    if (data == nullptr || size == 0) {
        Destroy();
        return false;
    }
    const ImageCodec* named = CodecForFormat(imagetype);
    if (named && named->probe(data, size) && DecodeWith(*named, data, size, *this))
        return true;
    // The id does not fit the content: try the format the content shows.
    const ImageCodec* detected = DetectCodec(data, size);
    // The check detected != named avoids a second attempt with the codec whose probe or decode
    // just failed.
    if (detected && detected != named && DecodeWith(*detected, data, size, *this))
        return true;
    Destroy();
    return false;
}

bool CxImage::Load(const QString& path, uint32_t imagetype)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Destroy();
        return false;
    }
    // No decodable image of ours comes near this; larger files are refused
    // rather than read into memory.
    constexpr qint64 kMaxFileBytes = qint64(2) << 30;
    const qint64 size = file.size();
    if (size <= 0 || size > kMaxFileBytes) {
        Destroy();
        return false;
    }
    // Read, not mapped: a source truncated by another program while it is
    // decoded would turn a mapping into a crash.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (file.read(bytes.data(), size) != size) {
        Destroy();
        return false;
    }
    return Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(size), imagetype);
}

bool CxImage::Encode(FILE* file, uint32_t imagetype) const
{
    const ImageCodec* codec = CodecForFormat(imagetype);
    if (!file || !IsValid() || !codec || !codec->canWrite())
        return false;
    return codec->encode(*this, file);
}

bool CxImage::Save(const QString& path, uint32_t imagetype) const
{
    const ImageCodec* codec = CodecForFormat(imagetype);
    if (!IsValid() || !codec || !codec->canWrite())
        return false;
    const QByteArray name = QFile::encodeName(path);
    FILE* file = std::fopen(name.constData(), "wb");
    if (!file)
        return false;
    bool ok = codec->encode(*this, file);
    // Flush and close run even after a failed encode, so the file is always closed; any failure
    // removes the partial file.
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok)
        std::remove(name.constData());
    return ok;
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
