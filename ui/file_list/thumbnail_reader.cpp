#include "ui/file_list/thumbnail_reader.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>

#include "engine/decode_budget.h"
#include "engine/image_formats.h"
#include "engine/jpeg_probe.h"
#include "engine/kit/ximage.h"
#include "platform/file_name.h"
#include "platform/regular_file.h"
#include "ui/file_list/jpeg_exif_readers.h"

namespace {

// The head of a JPEG file up to the header of its first scan (the whole file
// when the walk ends elsewhere), without the segments the readers never look
// at: application segments after the first APP1 and comments are skipped
// unread, so that metadata in front of the frame is never held (a file of
// thousands of APP1 segments is a second copy of itself). The readers answer
// the same for it as for the whole file; the compressed photo after it is
// never read. Past a megabyte of other segments the walk ends.
QByteArray ReadJpegHead(int fd)
{
    constexpr qsizetype kMostKept = 1 << 20;
    QByteArray head(2, '\0');
    if (ReadFull(fd, head.data(), 2) != 2)
        return {};
    bool sawApp1 = false;
    while (head.size() < kMostKept) {
        char bytes[4];
        const qint64 got = ReadFull(fd, bytes, 4);
        head.append(bytes, qsizetype(std::max<qint64>(got, 0)));
        if (got < 4)
            break;
        const uint8_t marker = uint8_t(bytes[1]);
        const int length = uint8_t(bytes[2]) << 8 | uint8_t(bytes[3]);
        if (uint8_t(bytes[0]) != 0xFF || marker == 0xDA || marker == 0xD9 || length < 2)
            break;
        const bool application = marker >= 0xE0 && marker <= 0xEF;
        if ((application && (marker != 0xE1 || sawApp1)) || marker == 0xFE) {
            head.chop(4);
            if (::lseek(fd, length - 2, SEEK_CUR) < 0)
                break;
            continue;
        }
        sawApp1 = sawApp1 || marker == 0xE1;
        const qsizetype had = head.size();
        head.resize(had + length - 2);
        const qint64 read = ReadFull(fd, head.data() + had, length - 2);
        head.resize(had + qsizetype(std::max<qint64>(read, 0)));
        if (read < length - 2)
            break;
    }
    return head;
}

// Where a thumbnail of the size goes in the cell: it fills the cell's width or
// height, keeping its aspect, centred.
QRect ThumbnailPlacement(int width, int height)
{
    const float ratio = float(height) / float(width);
    if (ratio > float(kThumbCellHeight) / float(kThumbCellWidth)) {
        const int w = int(double(kThumbCellHeight) / ratio);
        return QRect((kThumbCellWidth - w) / 2, 0, w, kThumbCellHeight);
    }
    const int h = int(ratio * double(kThumbCellWidth));
    return QRect(0, (kThumbCellHeight - h) / 2, kThumbCellWidth, h);
}

} // namespace

QImage DrawThumbnail(const QString& path, QSize* imageSize)
{
    *imageSize = QSize(0, 0);
    const QByteArray head = [&] {
        const UniqueFd fd = OpenRegularFile(path);
        return fd.IsValid() ? ReadJpegHead(fd.Get()) : QByteArray();
    }();
    if (head.isEmpty())
        return {};
    const JpegBytes bytes(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()));
    *imageSize = GetJpegSize(bytes);
    ExifThumbInfo info;
    if (!LoadExifThumbnail(bytes, info) || info.nWidth == 0)
        return {};

    const QRect place = ThumbnailPlacement(info.nWidth, info.nHeight);
    QImage cell(kThumbCellWidth, kThumbCellHeight, QImage::Format_RGB32);
    cell.fill(Qt::white);
    if (!place.isEmpty()) {
        QPainter painter(&cell);
        painter.drawImage(place.topLeft(), info.hBitmap.scaled(place.size(), Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation));
    }
    return cell;
}

FileStamp ReadFileStamp(const QString& path)
{
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return {};
    return {true, int64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

ThumbnailResult ReadThumbnail(const QString& path)
{
    ThumbnailResult result;
    result.stamp = ReadFileStamp(path);
    const int32_t format = FormatFromExtension(path);
    if (format == CXIMAGE_FORMAT_JPG) {
        QSize imageSize;
        result.thumbnail = DrawThumbnail(path, &imageSize);
        if (imageSize.width() > 0 && imageSize.height() > 0)
            result.propertiesText =
                QStringLiteral("%1 x %2").arg(imageSize.width()).arg(imageSize.height());
    }

    qint64 fileSize = 0;
    if (!OpenRegularFile(path, &fileSize).IsValid())
        return result;
    result.opened = true;
    result.sizeText = QStringLiteral("%1 K").arg(fileSize / 1024);

    if (!result.thumbnail.isNull() || format == CXIMAGE_FORMAT_UNKNOWN)
        return result;
    // The decode and the shrinking are checked against the grant, which is
    // held until the decoded image is gone.
    DecodeBudget& budget = DecodeBudget::Process();
    RunWithinBudget(budget, EstimateDecodeBytes(path, uint32_t(format), budget.Capacity()), [&] {
        CxImage image;
        // A JPEG decodes reduced, as a conversion aimed at the cell would.
        const auto declared = ProbeJpegSize(path);
        if (declared) {
            const SourceSize hint = DecodeHintFor(*declared, {kThumbCellWidth, kThumbCellHeight});
            image.SetDecodeMinSize(hint.width, hint.height);
        }
        if (!image.Load(path, uint32_t(format)))
            return ReadAttempt(false);
        uint32_t width = image.GetWidth(), height = image.GetHeight();
        if (image.GetType() == CXIMAGE_FORMAT_JPG) {
            // A reduced decode: the properties name the whole image's size.
            if (declared && declared->width >= width && declared->height >= height) {
                width = declared->width;
                height = declared->height;
            }
        }
        result.propertiesText =
            QStringLiteral("%1 x %2  %3 Bit").arg(width).arg(height).arg(image.GetBpp());
        const RGBQUAD white{255, 255, 255, 0};
        if (!image.Thumbnail(kThumbCellWidth, kThumbCellHeight, white))
            return ReadAttempt(false);
        const Attempt attempt = ReadAttempt(true);
        if (attempt == Attempt::Done)
            result.thumbnail = image.MakeQImage();
        return attempt;
    });
    return result;
}
