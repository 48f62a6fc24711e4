// The metadata step through Exiv2, in a module of its own: a process loads
// Exiv2 only when it first copies metadata.
#include <exception>
#include <exiv2/exiv2.hpp>
#include <mutex>

#include "engine/icc_profile.h"
#include "engine/jpeg_metadata_segments.h"
#include "engine/metadata/metadata_module.h"

namespace {

// The library keeps process-wide state that its XMP parsing and encoding
// read and change without a lock of its own (its namespace registries, and
// the toolkit's namespaces that each encode unregisters and registers again),
// so two copies at once can lose a packet or rename its namespaces: one copy
// runs at a time. It is small beside decoding and encoding the image.
std::mutex g_copyMutex;
std::mutex g_xmpMutex;

void LockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// The XMP toolkit inside the library is set up once, with the lock it asks
// for. The library's own warnings would only reach stderr; the step is
// silent by design.
void InitialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, &g_xmpMutex);
    });
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool
KadrelCopyMetadata(const uint8_t* source, size_t sourceSize, const uint8_t* jpeg, size_t size,
                   const MetadataSettings& settings, int outputComponents, QByteArray* out)
{
    if (!source || sourceSize == 0 || !jpeg || size == 0 || !out)
        return false;
    try {
        const std::lock_guard one(g_copyMutex);
        InitialiseLibrary();
        // A JPEG's colour profile segments are left to the engine.
        const std::optional<JpegSourceMetadata> jpegSource =
            SplitJpegColourProfile(source, sourceSize, outputComponents);
        auto from = jpegSource ? Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(
                                                               jpegSource->header.data()),
                                                           long(jpegSource->header.size()))
                               : Exiv2::ImageFactory::open(source, long(sourceSize));
        auto to = Exiv2::ImageFactory::open(jpeg, long(size));
        if (!from.get() || !to.get())
            return false;
        from->readMetadata();
        Exiv2::ExifData& exif = from->exifData();
        exif["Exif.Image.XResolution"] = settings.dpiX;
        exif["Exif.Image.YResolution"] = settings.dpiY;
        if (settings.orientationApplied) {
            const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (orientation != exif.end())
                exif["Exif.Image.Orientation"] = uint16_t(1);
        }
        // The library leaves the colour profile behind; the pixels need it,
        // unless it is for other channels than the output's. A TIFF holds the
        // profile in a tag too, which would carry it into the Exif: that tag
        // goes unless its own profile fits.
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
        if (tag != exif.end()) {
            Exiv2::DataBuf value(tag->size());
            tag->copy(value.pData_, Exiv2::bigEndian);
            if (!IccProfileFits(value.pData_, size_t(value.size_), size_t(value.size_),
                                outputComponents))
                exif.erase(tag);
        }
        Exiv2::DataBuf profile;
        if (jpegSource) {
            if (!jpegSource->profile.isEmpty())
                profile =
                    Exiv2::DataBuf(reinterpret_cast<const Exiv2::byte*>(jpegSource->profile.data()),
                                   long(jpegSource->profile.size()));
        } else if (Exiv2::DataBuf* icc = from->iccProfileDefined() ? from->iccProfile() : nullptr;
                   icc && icc->size_ > 0 &&
                   IccProfileFits(icc->pData_, size_t(icc->size_), size_t(icc->size_),
                                  outputComponents)) {
            profile = Exiv2::DataBuf(icc->pData_, icc->size_);
        }
        to->setMetadata(*from);
        if (profile.size_ > 0)
            to->setIccProfile(profile, false);
        else
            to->clearIccProfile();
        to->writeMetadata();

        Exiv2::BasicIo& io = to->io();
        if (io.open() != 0)
            return false;
        const long written = io.size();
        const Exiv2::DataBuf bytes = io.read(written);
        io.close();
        if (written <= 0 || bytes.size_ != written)
            return false;
        *out = QByteArray(reinterpret_cast<const char*>(bytes.pData_), qsizetype(bytes.size_));
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}
