/*
 * A QPushButton that paints itself. In toolbar look a tool-button panel appears only while
 * ShowsToolbarFrame holds; otherwise the style's bevel is drawn without text or icon. On top of
 * either, the icon goes at m_iconOffset, shifted when pressed, and the caption follows it. Hover
 * events force repaints because both the flat panel and the Active icon mode depend on the mouse.
 */
#include "ui/framework/icon_button.h"

#include <QEvent>
#include <QPaintEngine>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/framework/controls.h"

namespace {

// Space between the icon and the caption.
constexpr int kIconTextGap = 4;

} // namespace

IconButton::IconButton(QWidget* parent) : QPushButton(parent)
{
    // Hover changes the flat look, so the button must hear about it.
    setAttribute(Qt::WA_Hover);
}

void IconButton::SetToolbarLook(bool flat)
{
    m_toolbarLook = flat;
    update();
}

bool IconButton::IsToolbarLook() const
{
    return m_toolbarLook;
}

void IconButton::SetIconOffset(int x, int y)
{
    m_iconOffset = QPoint(x, y);
    update();
}

QPoint IconButton::IconOffset() const
{
    return m_iconOffset;
}

void IconButton::SetButtonIcon(const QIcon& icon)
{
    setIcon(icon);
    if (icon.isNull())
        return;
    // A bitmap icon's natural size is its smallest picture (the larger ones serve higher
    // pixel ratios); an SVG lists none, and the icon size the caller set holds.
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return;
    // Example: sizes 32x32, 16x16 and 24x24 give 16x16, the smallest by area.
    QSize natural = sizes.first();
    for (const QSize& s : sizes)
        if (s.width() * s.height() < natural.width() * natural.height())
            natural = s;
    setIconSize(natural);
}

void IconButton::SetTooltipText(const QString& text)
{
    setToolTip(text);
    if (this->text().isEmpty())
        setAccessibleName(text);
}

bool IconButton::ShowsToolbarFrame() const
{
    // A disabled button gets no hover frame, but still shows it while pressed or checked.
    return isDown() || isChecked() || (isEnabled() && underMouse());
}

bool IconButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        update();
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    if (m_toolbarLook) {
        if (ShowsToolbarFrame()) {
            QStyleOptionToolButton panel;
            panel.initFrom(this);
            panel.rect = rect();
            // Sunken while held down, raised otherwise, so hover and checked states look lifted.
            if (isDown())
                panel.state |= QStyle::State_Sunken;
            else
                panel.state |= QStyle::State_Raised;
            if (isChecked())
                panel.state |= QStyle::State_On;
            p.drawPrimitive(QStyle::PE_PanelButtonTool, panel);
        }
    } else {
        // Text and icon are cleared so the bevel draws only the frame; both are painted below at
        // this class's own positions.
        QStyleOptionButton bevel = option;
        bevel.text.clear();
        bevel.icon = QIcon();
        p.drawControl(QStyle::CE_PushButtonBevel, bevel);
    }

    // Pressed push buttons shift their contents as the style does.
    QPoint shift;
    if (isDown() || isChecked())
        shift = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));

    // Keyboard focus selects the Active icon as hover does.
    const QIcon::Mode mode = !isEnabled()                   ? QIcon::Disabled
                             : (underMouse() || hasFocus()) ? QIcon::Active
                                                            : QIcon::Normal;
    const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;
    int textLeft = 0;
    if (!icon().isNull()) {
        const QRect iconRect(m_iconOffset + shift, iconSize());
        // The ratio of the device really painted on: a widget rendered into a 2x pixmap reports
        // its screen's ratio, not the pixmap's.
        const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
        const qreal ratio = target ? target->devicePixelRatio() : devicePixelRatio();
        p.drawPixmap(iconRect, icon().pixmap(iconSize(), ratio, mode, state));
        // Example: offset (3,3) and a 16x16 icon give an icon right edge of 18, so the caption
        // starts at 23.
        textLeft = iconRect.right() + 1 + kIconTextGap;
    }

    if (!text().isEmpty()) {
        QRect textRect = rect().translated(shift);
        int flags = Qt::TextShowMnemonic | Qt::AlignVCenter;
        // Without an icon the caption is centred over the whole button; with one it starts after
        // the icon and is left-aligned.
        if (icon().isNull()) {
            flags |= Qt::AlignHCenter;
        } else {
            textRect.setLeft(textLeft);
            flags |= Qt::AlignLeft;
        }
        // The & still marks the shortcut even when the style hides the underline.
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        p.drawItemText(textRect, flags, palette(), isEnabled(), text(), QPalette::ButtonText);
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus rectangle comes from the style's push-button geometry, in toolbar look as
        // well.
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
