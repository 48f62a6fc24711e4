#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QFrame>
#include <QImage>
#include <QSize>

#include "core/options_record.h"
#include "engine/image_operations.h"
#include "engine/kit/ximage.h"

class PreviewLoader;
struct PreviewPicture;

// Shows one image reduced to the control, with the current image operations
// applied, so that the user sees rotation, effects and watermarks before a run.
// The file is decoded once, off the GUI thread; each UpdateImage runs the
// operations on the small image and keeps the result, so painting never runs
// them.
class CDIBStatic : public QFrame {
    Q_OBJECT
public:
    explicit CDIBStatic(QWidget* parent = nullptr);
    ~CDIBStatic() override;
    // Starts loading the file and returns at once; false only when the
    // extension names no format. Another file empties the control until its
    // image comes; the same file again keeps the image shown meanwhile.
    bool LoadFromFile(const QString& path);
    bool IsLoading() const; // a load has not yet come
    void UpdateImage(); // re-run the pipeline on the held image with the current options; repaint
    bool HasDecodedImage() const; // the last load really decoded an image
    int32_t GetXDpi() const;      // resolution of the decoded file (valid when HasDecodedImage)
    int32_t GetYDpi() const;
    // Where the operations and the margin colour are read from; unset: a snapshot of
    // theOptions. A dialog shows settings it has not committed yet through it.
    void SetOptionsSource(std::function<OptionsRecord()> source);
    uint32_t m_nImageWidth = 0; // size of the loaded file before reduction; 0: none
    uint32_t m_nImageHeight = 0;
    bool m_bApplyOperations = true;
    double m_dZoomX = 1.0, m_dZoomY = 1.0;
    std::optional<QCursor> m_hCursor; // shown over the control; none leaves the cursor as it is

signals:
    void clicked(); // a click on a shown image
    void loaded();  // the latest load has come, decoded or not

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QRect InnerRect() const;
    // Where the processed image goes in the inner rectangle: at its own size when
    // it fits, else scaled down keeping its aspect ratio; centred.
    QRect FitRect(const QRect& inner) const;
    void ClearImage();
    OptionsRecord Options() const;
    // The logo `path` names, read only when it was not read before.
    const WatermarkLogo* Logo(const QString& path);
    void TakeLoaded(std::optional<PreviewPicture> picture);

    CxImage m_Image;             // the file reduced to fit the inner rectangle, no margin
    QColor m_margin = Qt::white; // chosen at load
    bool m_decoded = false;
    int32_t m_xDpi = 96;
    int32_t m_yDpi = 96;
    QImage m_processed; // the pipeline's result at the reduced scale
    QImage m_fitted;    // m_processed as drawn into the inner rectangle...
    QSize m_fittedFor;  // ...of this size
    std::function<OptionsRecord()> m_optionsSource;
    QString m_path; // of the latest load
    // The logo as last read, with its file's size and time then: read again
    // only when the settings name another or the file changed, not at every
    // update of the preview.
    std::optional<WatermarkLogo> m_logo;
    std::pair<qint64, QDateTime> m_logoStamp;
    std::unique_ptr<PreviewLoader> m_loader;
};
