#include "ui/preview/preview_dlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "core/locale_manager.h"
#include "engine/kit/ximage.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/frame_placement.h"

namespace {

// The image stretched over the whole widget. The stretched picture is kept
// while the size stays, so repaints only copy it; a resize stretches anew.
class PreviewCanvas : public QWidget {
public:
    PreviewCanvas(const CxImage* image, QWidget* parent) : QWidget(parent), m_image(image)
    {
        // Clicks go through to the window, which closes on any of them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const QSize device = (QSizeF(size()) * dpr).toSize();
        if (m_buffer.size() != device) {
            // Drawn at device pixels so that a high-density screen gets a sharp picture.
            m_buffer = QImage(device, QImage::Format_RGB32);
            m_buffer.fill(Qt::white);
            QPainter p(&m_buffer);
            if (m_image && m_image->GetWidth() > 0 && m_image->GetHeight() > 0)
                m_image->Draw(p, QRect(QPoint(0, 0), device), true);
            p.end();
            m_buffer.setDevicePixelRatio(dpr);
        }
        QPainter(this).drawImage(0, 0, m_buffer);
    }

private:
    const CxImage* m_image;
    QImage m_buffer;
};

// The stock light-grey brush around the image.
const QColor kMarginGrey(192, 192, 192);

} // namespace

CPreviewDlg::CPreviewDlg(const CxImage* image, QWidget* owner) : QDialog(owner), m_pImage(image)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kMarginGrey);
    setPalette(pal);
    setAutoFillBackground(true);
    const DialogUnits units(font());
    resize(units.X(432), units.Y(298));

    // The canvas starts over the client area as it was before the window took
    // the image's size; the first resize fits it.
    const QRect client = rect();
    PlaceByFrame(this, [this](const QMargins&) { return OuterRect(); });
    m_stCanvas = new PreviewCanvas(m_pImage, this);
    m_stCanvas->setObjectName(QString::number(IDC_CANVAS));
    m_stCanvas->setAccessibleName(QStringLiteral("Image Preview Canvas"));
    m_stCanvas->setGeometry(client);
    setWindowTitle(LocaleManager::GetInstance()->GetString("RES_PREVIEW"));
    FitCanvas();
}

int CPreviewDlg::DoModal()
{
    return exec();
}

QRect CPreviewDlg::OuterRect() const
{
    QScreen* screen = ScreenFor(this);
    if (!screen)
        return geometry();
    // Image and screen compared in device pixels: the image is shown one to one when it fits.
    // The screen is the part that panels leave free.
    const qreal dpr = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    const int sw = int(area.width() * dpr);
    const int sh = int(area.height() * dpr);
    const int w = std::max(50, m_pImage ? int(m_pImage->GetWidth()) : 0);
    const int h = std::max(50, m_pImage ? int(m_pImage->GetHeight()) : 0);
    if (w >= sw || h >= sh)
        return area;
    return CentredIn(area, (QSizeF(w, h) / dpr).toSize());
}

void CPreviewDlg::FitCanvas()
{
    if (!m_stCanvas)
        return;
    const int cw = width();
    const int ch = height();
    if (!m_pImage || m_pImage->GetWidth() == 0 || m_pImage->GetHeight() == 0 || cw <= 0) {
        m_stCanvas->setGeometry(0, 0, 0, 0);
        return;
    }
    const float aspect = float(m_pImage->GetHeight()) / float(m_pImage->GetWidth());
    const float client = float(ch) / float(cw);
    QRect fit;
    if (client < aspect) {
        const int w = int(float(ch) / aspect);
        fit = QRect((cw - w) / 2, 0, w, ch);
    } else {
        const int h = int(aspect * float(cw));
        fit = QRect(0, (ch - h) / 2, cw, h);
    }
    m_stCanvas->setGeometry(fit);
    m_stCanvas->update();
}

void CPreviewDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FitCanvas();
}

void CPreviewDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CPreviewDlg::keyPressEvent(QKeyEvent* event)
{
    // No button to be the default: Enter closes as OK itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
