// Operations not written yet; each moves to its own file when it is.
#include <QImage>

#include "engine/kit/ximage.h"

int32_t CxImage::DrawStringEx(int32_t, int32_t, const CxTextInfo&, bool) { return 0; }
void CxImage::MeasureString(const LOGFONTW&, const QString&, int32_t* cx, int32_t* cy) { *cx = *cy = 0; }
QImage CxImage::MakeQImage() const { return {}; }
void CxImage::Draw(QPainter&, const QRect&, bool) const {}
