/*
 * Header-only helper that measures each caption with the control's own font against the room the
 * current style leaves for text, so its verdict depends on the style the tests run under.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "ui/framework/controls.h"

// Every caption of a dialog's controls (by id) fits its control with the dialog's font: labels,
// boxes, radio buttons, push buttons, frames, and every entry of a drop-down list in its
// closed box. Each control has an accessible name.
inline void ExpectCaptionsFit(const QWidget* dialog)
{
    // Only direct children are checked, as with FindControl, so controls inside a group box are
    // not measured.
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const int id = ControlId(w);
        // Widgets without a decimal id are skipped.
        if (id < 0)
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << id;
        QStringList texts;
        // Room starts at the full width. Labels keep it, and each other kind subtracts what its
        // decoration takes.
        int room = w->width();
        QStyle* style = w->style();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // A closed combo box shows one entry in its edit field, so every entry is measured
            // against that field's width rather than the whole box.
            room =
                style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w)
                    .width();
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        } else if (qobject_cast<QCheckBox*>(w)) {
            texts << StripMnemonic(static_cast<QAbstractButton*>(w)->text());
            // The tick box and the gap after it take room from the caption.
            room -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (qobject_cast<QRadioButton*>(w)) {
            texts << StripMnemonic(static_cast<QAbstractButton*>(w)->text());
            // The radio circle and its gap take room the same way.
            room -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                    style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            texts << StripMnemonic(button->text());
            // The button margin sits on both sides of the text.
            room -= 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            texts << group->title();
            // A fixed 16 pixels are set aside for the frame around the title.
            room -= 16;
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        }
        // A failure prints the id and the caption that did not fit.
        for (const QString& text : texts)
            EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
                << id << " \"" << text.toStdString() << "\"";
    }
}
