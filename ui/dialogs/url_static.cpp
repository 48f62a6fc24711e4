/*
 * Shows a label drawn as a link and opens its address when the left button is released inside the
 * label. The opening goes through the replaceable m_open, which starts as ShellOpen.
 */
#include "ui/dialogs/url_static.h"

#include <QMouseEvent>

#include "platform/shell_open.h"
#include "ui/framework/dialog_units.h"

CUrlStatic::CUrlStatic(QWidget* parent) : QLabel(parent), m_open(ShellOpen)
{
    // Plain text, so an address is shown exactly as given.
    setTextFormat(Qt::PlainText);
}

void CUrlStatic::SetUrl(const QString& url)
{
    m_strUrl = url;
    QFont font = DialogFont();
    font.setUnderline(true);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(colours);
    setCursor(Qt::PointingHandCursor);
}

void CUrlStatic::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A release outside the label, as after dragging off it, opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !m_strUrl.isEmpty() && m_open)
        m_open(m_strUrl);
}
