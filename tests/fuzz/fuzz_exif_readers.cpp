// libFuzzer target for the readers behind the file list's JPEG thumbnails. The
// input is taken as a whole JPEG file, as an Exif block and as an embedded
// thumbnail: whatever the readers answer lies inside the input, and a
// thumbnail they decode is the size its frame header names, 1024 px a side at
// most.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/file_list/jpeg_exif_readers.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

bool Inside(const uint8_t* p, size_t n, const uint8_t* data, size_t size)
{
    return p >= data && p <= data + size && n <= size_t(data + size - p);
}

void CheckDecoded(const ExifThumbInfo& info)
{
    Check(info.nWidth >= 1 && info.nWidth <= kMaxExifThumbnailSide);
    Check(info.nHeight >= 1 && info.nHeight <= kMaxExifThumbnailSide);
    Check(info.hBitmap.size() == QSize(info.nWidth, info.nHeight));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const JpegBytes file(data, size);
    const QSize imageSize = GetJpegSize(file);
    Check(imageSize.width() >= 0 && imageSize.height() >= 0);
    if (const auto app1 = ReadJpegSegment(file, 0xE1))
        Check(Inside(app1->data(), app1->size(), data, size));
    if (const auto sof = ReadJpegFrameHeader(file, kFrameMarkerList))
        Check(sof->size() >= 4 && Inside(sof->data(), sof->size(), data, size));

    ExifThumbInfo info;
    if (LoadExifThumbnail(file, info))
        CheckDecoded(info);
    else
        Check(info.hBitmap.isNull());

    const uint8_t* d = data;
    size_t n = size;
    if (FindExifThumbnail(d, n))
        Check(n > 0 && Inside(d, n, data, size));
    d = data;
    n = size;
    if (SeekJpegMarker(d, n, kFrameMarkerList))
        Check(Inside(d, n, data, size));

    ExifThumbInfo picture;
    if (LoadPictureFromMemory(data, size, picture))
        CheckDecoded(picture);
    return 0;
}
