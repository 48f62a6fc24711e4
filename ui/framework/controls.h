#pragma once

#include <type_traits>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/framework/dialog_units.h"

// Control ids are constants in each dialog and the controls' object names (decimal text,
// "1003"), so that tests, tools and the anchoring table find every control by its id.

// Creates T as a child of `dialog`, object name = id, font = DialogFont(), geometry from dialog
// units. Labels show their text as it is: texts come from language files and paths, never markup.
template <class T>
T* CreateControl(QWidget* dialog, int id, const DialogUnits& du, int x, int y, int w, int h)
{
    T* control = new T(dialog);
    control->setObjectName(QString::number(id));
    control->setFont(DialogFont());
    control->setGeometry(du.Rect(x, y, w, h));
    if constexpr (std::is_base_of_v<QLabel, T>)
        control->setTextFormat(Qt::PlainText);
    return control;
}

// The control's id, or -1 when its object name is no id.
int ControlId(const QWidget* control);

// A direct child of `dialog` by id; null when there is none of that type.
template <class T = QWidget> T* FindControl(const QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Sets a control's caption and its accessible name together (screen readers find controls by
// it; an '&' mnemonic marker is left out of the accessible name). Works for buttons, check
// boxes, labels, group boxes and line edits.
void SetControlText(QWidget* control, const QString& text);

// The caption without its mnemonic markers: "&&" stands for one '&', a single '&' is dropped.
QString StripMnemonic(const QString& text);
