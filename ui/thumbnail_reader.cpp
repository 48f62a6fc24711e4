/*
 * Gathers what the list shows for one file: a thumbnail, its size in kilobytes and its pixel size
 * with bit depth. A JPEG first goes through DrawThumbnail; the file is then opened for its size,
 * and only when no thumbnail has come yet and the format is known is it decoded and reduced to the
 * cell.
 */
#include "ui/thumbnail_reader.h"

#include <QFile>

#include "engine/image_formats.h"
#include "engine/jpeg_probe.h"
#include "engine/kit/ximage.h"

QImage DrawThumbnail(const QString& path, QSize* imageSize)
{
    Q_UNUSED(path);
    *imageSize = QSize(0, 0);
    return {};
}

ThumbnailResult ReadThumbnail(const QString& path)
{
    ThumbnailResult result;
    const int32_t format = FormatFromExtension(path);
    if (format == CXIMAGE_FORMAT_JPG) {
        QSize imageSize;
        result.thumbnail = DrawThumbnail(path, &imageSize);
        if (imageSize.width() > 0 && imageSize.height() > 0)
            result.propertiesText =
                QStringLiteral("%1 x %2").arg(imageSize.width()).arg(imageSize.height());
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.opened = true;
    // Whole kilobytes, rounded down: a file of 1500 bytes shows as 1 K.
    result.sizeText = QStringLiteral("%1 K").arg(file.size() / 1024);
    file.close();

    // An unknown format keeps just the open flag and size text.
    if (!result.thumbnail.isNull() || format == CXIMAGE_FORMAT_UNKNOWN)
        return result;
    CxImage image;
    // A JPEG decodes at the smallest DCT scale that still fills the cell.
    image.SetDecodeMinSize(kThumbCellWidth, kThumbCellHeight);
    if (!image.Load(path, uint32_t(format)))
        return result;
    uint32_t width = image.GetWidth(), height = image.GetHeight();
    if (image.GetType() == CXIMAGE_FORMAT_JPG) {
        // A reduced decode: the properties name the whole image's size.
        const auto declared = ProbeJpegSize(path);
        // The probed size replaces the decoded one only when it is no smaller on either axis.
        if (declared && declared->width >= width && declared->height >= height) {
            width = declared->width;
            height = declared->height;
        }
    }
    result.propertiesText =
        QStringLiteral("%1 x %2  %3 Bit").arg(width).arg(height).arg(image.GetBpp());
    const RGBQUAD white{255, 255, 255, 0};
    // When this fails, the properties text stays and the thumbnail stays null.
    if (image.Thumbnail(kThumbCellWidth, kThumbCellHeight, white))
        result.thumbnail = image.MakeQImage();
    return result;
}
