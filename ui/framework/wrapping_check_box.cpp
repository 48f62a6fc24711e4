/*
 * Paints the check box itself so the caption can wrap. The indicator sits where the style puts it
 * but is moved to the vertical middle. The caption word-wraps in the style's contents rectangle,
 * and a click anywhere in the widget toggles it.
 */
#include "ui/framework/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QRect WrappingCheckBox::CaptionRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton box = option;
    box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // Centred on the whole height, so the box stays beside the middle of a multi-line caption.
    box.rect.moveTop((height() - box.rect.height()) / 2);
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    const QRect text = CaptionRect();
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
        flags |= Qt::TextHideMnemonic;
    p.drawItemText(text, flags, palette(), isEnabled(), this->text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame hugs the text as laid out with these flags, not the whole caption
        // rectangle.
        focus.rect = style()->itemTextRect(fontMetrics(), text, flags, isEnabled(), this->text());
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // The whole control takes the click, every line of the caption included.
    return rect().contains(pos);
}
