#pragma once

#include <QDialog>
#include <QImage>

class CxImage;
class QWidget;

// The full-size look at one converted image: the window sizes itself to the
// image within the screen, keeps the image's aspect ratio inside a light-grey
// margin when resized, and closes on a click, Enter or Esc.
class CPreviewDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int { IDC_CANVAS = 80 };

    // `image` is borrowed: the caller keeps it alive until the window has closed.
    explicit CPreviewDlg(const CxImage* image, QWidget* owner = nullptr);
    int DoModal();

    QWidget* Canvas() const { return m_stCanvas; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The outer frame: centred at the image's size when it fits the screen, else the whole screen.
    QRect OuterRect() const;
    void FitCanvas();

    QWidget* m_stCanvas = nullptr;
    const CxImage* m_pImage;
};
