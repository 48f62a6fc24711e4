#include "ui/preview/dib_static.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/options_record.h"
#include "engine/image_formats.h"
#include "engine/image_operations.h"
#include "engine/jpeg_probe.h"
#include "engine/process_image.h"

namespace {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Decodes the file; a JPEG reduced as a conversion aimed at `atLeast` would
// be, so the reduction that follows still has the detail it needs. `full`
// gets the file's own size.
bool Decode(CxImage& image, const QString& path, uint32_t format, Size atLeast, Size* full)
{
    const std::optional<SourceSize> declared = ProbeJpegSize(path);
    if (declared) {
        const SourceSize hint = DecodeHintFor(*declared, {atLeast.width, atLeast.height});
        image.SetDecodeMinSize(hint.width, hint.height);
    }
    bool ok = image.Load(path, format);
    const uint32_t minWidth = image.GetDecodeMinWidth(), minHeight = image.GetDecodeMinHeight();
    image.SetDecodeMinSize(0, 0);
    if (!ok)
        return false;
    *full = {image.GetWidth(), image.GetHeight()};
    if (!declared || (declared->width == full->width && declared->height == full->height))
        return true;
    const bool plausible = image.GetType() == CXIMAGE_FORMAT_JPG && full->width >= minWidth &&
                           full->height >= minHeight && full->width <= declared->width &&
                           full->height <= declared->height;
    if (plausible) {
        *full = {declared->width, declared->height};
        return true;
    }
    // The markers declared another size than the decoder found: decode it whole.
    ok = image.Load(path, format);
    *full = {image.GetWidth(), image.GetHeight()};
    return ok;
}

// One scale for both axes: the operations then see the picture in proportion.
double FitZoom(Size full, uint32_t W, uint32_t H)
{
    return std::min({1.0, double(W) / full.width, double(H) / full.height});
}

// The file decoded and reduced to fit W x H, with its own size in `full` and
// its resolution kept. False when that fails, memory that runs out on the way
// included (a huge file on a small machine): the preview then stays empty.
bool DecodeToFit(CxImage& image, const QString& path, uint32_t format, uint32_t W, uint32_t H,
                 Size* full)
{
    try {
        if (!Decode(image, path, format, {W, H}, full) || image.GetWidth() == 0 ||
            image.GetHeight() == 0 || full->width == 0 || full->height == 0)
            return false;
        if (image.GetWidth() <= W && image.GetHeight() <= H)
            return true;
        // One scale for both axes; the side that limits gets the inner size
        // exactly, the other follows the scale.
        const double zoom = FitZoom(*full, W, H);
        const bool byWidth = uint64_t(full->width) * H >= uint64_t(full->height) * W;
        const uint32_t nw =
            byWidth ? W : std::clamp<uint32_t>(uint32_t(full->width * zoom + 0.5), 1, W);
        const uint32_t nh =
            byWidth ? std::clamp<uint32_t>(uint32_t(full->height * zoom + 0.5), 1, H) : H;
        const uint32_t type = image.GetType();
        const int32_t orientation = image.GetExifOrientation();
        // A reduced decode maps by its exact scale: its last column or row
        // may be partly padding.
        const PictureExtent extent =
            ReducedPicture(image, {full->width, full->height}).value_or(WholeExtent(image));
        if (!image.ResampleExtent(int32_t(nw), int32_t(nh), extent.width, extent.height,
                                  IM_BICUBIC2, OM_REPEAT))
            return false;
        image.SetType(type);
        image.SetExifOrientation(orientation);
        return true;
    } catch (...) {
        return false;
    }
}

QColor MarginColour(const OptionsRecord& options)
{
    if (!options.m_bUseCanvas)
        return Qt::white;
    const COLORREF c = options.m_crCanvas;
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

CDIBStatic::CDIBStatic(QWidget* parent) : QFrame(parent)
{
    // Cursor changes follow the mouse without a button held.
    setMouseTracking(true);
}

QRect CDIBStatic::InnerRect() const
{
    return rect().adjusted(1, 1, -1, -1);
}

void CDIBStatic::ClearImage()
{
    m_Image.Destroy();
    m_nImageWidth = m_nImageHeight = 0;
    m_dZoomX = m_dZoomY = 1.0;
    m_xDpi = m_yDpi = 96;
    m_decoded = false;
}

bool CDIBStatic::LoadFromFile(const QString& path)
{
    const int32_t format = FormatFromExtension(path);
    if (format == CXIMAGE_FORMAT_UNKNOWN) {
        UpdateImage();
        return false;
    }
    const QRect inner = InnerRect();
    const uint32_t W = uint32_t(std::max(inner.width(), 1));
    const uint32_t H = uint32_t(std::max(inner.height(), 1));
    m_margin = MarginColour(Options());

    CxImage image;
    Size full;
    if (!DecodeToFit(image, path, uint32_t(format), W, H, &full)) {
        ClearImage();
        UpdateImage();
        return true;
    }
    m_nImageWidth = full.width;
    m_nImageHeight = full.height;
    m_xDpi = image.GetXDPI();
    m_yDpi = image.GetYDPI();
    m_decoded = true;
    m_dZoomX = m_dZoomY = FitZoom(full, W, H);
    m_Image = std::move(image);
    UpdateImage();
    return true;
}

void CDIBStatic::UpdateImage()
{
    m_processed = QImage();
    m_fitted = QImage();
    if (m_Image.IsValid() && m_Image.GetWidth() > 0 && m_Image.GetHeight() > 0) {
        try {
            CxImage copy(m_Image);
            // An operation that could not be made leaves the preview empty,
            // as running out of memory does.
            if (!m_bApplyOperations || ApplyImageOperations(copy, m_dZoomX, m_dZoomY, Options()))
                m_processed = copy.MakeQImage();
        } catch (...) {
            // Out of memory (a huge logo, say): the preview stays empty.
            m_processed = QImage();
        }
    }
    update();
}

void CDIBStatic::SetOptionsSource(std::function<OptionsRecord()> source)
{
    m_optionsSource = std::move(source);
}

OptionsRecord CDIBStatic::Options() const
{
    return m_optionsSource ? m_optionsSource() : SnapshotOptions();
}

bool CDIBStatic::HasDecodedImage() const
{
    return m_decoded;
}

int32_t CDIBStatic::GetXDpi() const
{
    return m_xDpi;
}

int32_t CDIBStatic::GetYDpi() const
{
    return m_yDpi;
}

QRect CDIBStatic::FitRect(const QRect& inner) const
{
    const int64_t W = inner.width(), H = inner.height();
    const int64_t w = m_processed.width(), h = m_processed.height();
    if (w < W && h < H)
        return QRect(int(inner.left() + (W - w) / 2), int(inner.top() + (H - h) / 2), int(w),
                     int(h));
    if (double(H) / double(h) < double(W) / double(w)) {
        const int64_t dw = std::max<int64_t>(1, w * H / h);
        return QRect(int(inner.left() + (W - dw) / 2), inner.top(), int(dw), int(H));
    }
    const int64_t dh = std::max<int64_t>(1, h * W / w);
    return QRect(inner.left(), int(inner.top() + (H - dh) / 2), int(W), int(dh));
}

void CDIBStatic::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    const QRect inner = InnerRect();
    if (inner.isEmpty())
        return;
    QPainter painter(this);
    if (m_processed.isNull()) {
        painter.fillRect(inner, Qt::white);
        return;
    }
    painter.fillRect(inner, m_margin);
    const QRect target = FitRect(inner);
    if (m_fittedFor != inner.size() || m_fitted.isNull()) {
        m_fitted = target.size() == m_processed.size()
                       ? m_processed
                       : m_processed.scaled(target.size(), Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
        m_fittedFor = inner.size();
    }
    // Transparent parts show white, as on a cleared control.
    painter.fillRect(target, Qt::white);
    painter.drawImage(target.topLeft(), m_fitted);
}

void CDIBStatic::mousePressEvent(QMouseEvent* e)
{
    QFrame::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && !m_processed.isNull())
        emit clicked();
}

bool CDIBStatic::event(QEvent* e)
{
    if (m_hCursor && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove))
        setCursor(*m_hCursor);
    return QFrame::event(e);
}
