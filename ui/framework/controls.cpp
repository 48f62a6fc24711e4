/*
 * Helpers that find a control's numeric id, strip mnemonic markers from captions and set a caption
 * together with the accessible name that screen readers use. SetControlText picks the setter from
 * the control's type and passes the caption through StripMnemonic wherever an '&' marker is live.
 */
#include "ui/framework/controls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>

int ControlId(const QWidget* control)
{
    if (!control)
        return -1;
    const QString name = control->objectName();
    bool ok = false;
    const int id = name.toInt(&ok);
    // Only the plain decimal form counts: "+5", " 5" or "05" are names, not ids.
    return ok && id >= 0 && QString::number(id) == name ? id : -1;
}

QString StripMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Traced: "R&&D" gives "R&D", "Save &As" gives "Save As", and a trailing '&' is dropped.
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                out += QLatin1Char('&');
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&'))
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

void SetControlText(QWidget* control, const QString& text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
        control->setAccessibleName(StripMnemonic(text));
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
        // A label shows '&' as it is unless it has a buddy to give the mnemonic to.
        control->setAccessibleName(label->buddy() ? StripMnemonic(text) : text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
        control->setAccessibleName(StripMnemonic(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A line edit's text is its content, not a caption, so its accessible name is left as it
        // is.
        edit->setText(text);
    } else {
        control->setWindowTitle(text);
        control->setAccessibleName(StripMnemonic(text));
    }
}
