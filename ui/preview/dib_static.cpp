/*
 * A framed preview control that shows one image file scaled to fit inside its one-pixel border.
 * LoadFromFile checks the extension, clears what is shown when the path changes, and asks a
 * PreviewLoader to decode at the inner size; TakeLoaded takes the result and emits loaded.
 * UpdateImage applies the current options' operations to a copy into m_processed, and paintEvent
 * scales that to fit, caching the scaled image for the inner size it was made for. A left click on
 * a shown picture emits clicked.
 */
#include "ui/preview/dib_static.h"

#include <algorithm>

#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include "core/options_record.h"
#include "engine/image_formats.h"
#include "engine/image_operations.h"
#include "ui/preview/preview_loader.h"

namespace {

QColor MarginColour(const OptionsRecord& options)
{
    // Without a canvas the margin around a fitted picture is white; with one, it takes the red,
    // green and blue channels of m_crCanvas.
    if (!options.m_bUseCanvas)
        return Qt::white;
    const COLORREF c = options.m_crCanvas;
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

CDIBStatic::CDIBStatic(QWidget* parent)
    : QFrame(parent),
      m_loader(std::make_unique<PreviewLoader>(
          [this](std::optional<PreviewPicture> picture) { TakeLoaded(std::move(picture)); }))
{
    // Cursor changes follow the mouse without a button held.
    setMouseTracking(true);
}

CDIBStatic::~CDIBStatic() = default;

QRect CDIBStatic::InnerRect() const
{
    return rect().adjusted(1, 1, -1, -1);
}

void CDIBStatic::ClearImage()
{
    m_Image.Destroy();
    m_nImageWidth = m_nImageHeight = 0;
    m_dZoomX = m_dZoomY = 1.0;
    // The cleared state: no picture, zoom 1, 96 dpi, not decoded.
    m_xDpi = m_yDpi = 96;
    m_decoded = false;
}

bool CDIBStatic::LoadFromFile(const QString& path)
{
    const int32_t format = FormatFromExtension(path);
    // An unknown extension redraws what is already held but requests no decode.
    if (format == CXIMAGE_FORMAT_UNKNOWN) {
        UpdateImage();
        return false;
    }
    const QRect inner = InnerRect();
    // At least 1 x 1, so a collapsed control still asks for a valid size.
    const uint32_t W = uint32_t(std::max(inner.width(), 1));
    const uint32_t H = uint32_t(std::max(inner.height(), 1));
    m_margin = MarginColour(Options());
    if (path != m_path) {
        // What is shown belongs to another file.
        m_path = path;
        ClearImage();
    }
    // The held picture, or none after a path change, is redrawn while the new decode runs.
    UpdateImage();
    m_loader->Request(path, uint32_t(format), W, H);
    return true;
}

bool CDIBStatic::IsLoading() const
{
    return m_loader->IsLoading();
}

void CDIBStatic::TakeLoaded(std::optional<PreviewPicture> picture)
{
    if (!picture) {
        // A failed load empties the control and still emits loaded.
        ClearImage();
    } else {
        m_nImageWidth = picture->width;
        m_nImageHeight = picture->height;
        m_xDpi = picture->xDpi;
        m_yDpi = picture->yDpi;
        m_decoded = true;
        m_dZoomX = m_dZoomY = picture->zoom;
        m_Image = std::move(picture->image);
    }
    UpdateImage();
    emit loaded();
}

void CDIBStatic::UpdateImage()
{
    // Both images are dropped, so the next paint scales again from the new result.
    m_processed = QImage();
    m_fitted = QImage();
    if (m_Image.IsValid() && m_Image.GetWidth() > 0 && m_Image.GetHeight() > 0) {
        try {
            // The operations work on a copy, so m_Image keeps the decoded picture for the next
            // update.
            CxImage copy(m_Image);
            // An operation that could not be made leaves the preview empty,
            // as running out of memory does.
            bool applied = true;
            if (m_bApplyOperations) {
                const OptionsRecord options = Options();
                applied =
                    ApplyImageOperations(copy, m_dZoomX, m_dZoomY, options,
                                         Logo(FixedText(options.m_ImageWatermark.m_szImagePath)));
            }
            if (applied)
                m_processed = copy.MakeQImage();
        } catch (...) {
            // Out of memory (a huge logo, say): the preview stays empty.
            m_processed = QImage();
        }
    }
    update();
}

const WatermarkLogo* CDIBStatic::Logo(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const QFileInfo info(path);
    const std::pair stamp(info.size(), info.lastModified());
    // The logo is read again whenever its path, file size or modification time differs from the
    // cached one.
    if (!m_logo || m_logo->path != path || m_logoStamp != stamp) {
        m_logo.emplace();
        m_logoStamp = stamp;
        if (!ReadWatermarkLogo(path, *m_logo))
            m_logo.reset(); // no memory now: tried again at the next update
    }
    return m_logo ? &*m_logo : nullptr;
}

void CDIBStatic::SetOptionsSource(std::function<OptionsRecord()> source)
{
    m_optionsSource = std::move(source);
}

OptionsRecord CDIBStatic::Options() const
{
    // Without a source set, the options come from SnapshotOptions.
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
    // A picture smaller in both directions is centred at its own size, never enlarged: 200 x 100
    // in 400 x 300 sits 100 in from the left and 100 down.
    if (w < W && h < H)
        return QRect(int(inner.left() + (W - w) / 2), int(inner.top() + (H - h) / 2), int(w),
                     int(h));
    // Otherwise the smaller ratio decides: 1000 x 500 in 400 x 300 gives 0.6 for height and 0.4
    // for width, so the width fills and the height is 500 * 400 / 1000 = 200, centred 50 down.
    if (double(H) / double(h) < double(W) / double(w)) {
        // The floor of one pixel keeps a very thin picture from vanishing.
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
    // Scaling is redone only when the inner size changed or the cache was dropped; a target of
    // exactly the processed size uses it as it is.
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
    // Clicks count only while a processed picture is shown.
    if (e->button() == Qt::LeftButton && !m_processed.isNull())
        emit clicked();
}

bool CDIBStatic::event(QEvent* e)
{
    // A set m_hCursor is applied again on every enter and mouse move.
    if (m_hCursor && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove))
        setCursor(*m_hCursor);
    return QFrame::event(e);
}
