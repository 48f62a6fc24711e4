#pragma once

#include <QCheckBox>

// A check box whose caption wraps onto further lines within its width, as a
// check box of the multi-line style does; the box stands centred beside the text.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    // Where the caption is drawn: the width beside the box.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
