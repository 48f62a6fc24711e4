// Operations not written yet; each moves to its own file when it is.
#include <QImage>

#include "engine/kit/ximage.h"

bool CxImage::RotateRight(CxImage*) { return false; }
bool CxImage::RotateLeft(CxImage*) { return false; }
bool CxImage::Rotate180(CxImage*) { return false; }
bool CxImage::Flip(bool, bool) { return false; }
bool CxImage::Mirror(bool, bool) { return false; }
bool CxImage::Rotate2(float, CxImage*, uint32_t, uint32_t, const RGBQUAD*, bool, bool) { return false; }
RGBQUAD CxImage::GetPixelColor(int32_t, int32_t, bool) const { return {}; }
bool CxImage::GrayScale() { return false; }
bool CxImage::HistogramNormalize() { return false; }
bool CxImage::IncreaseBpp(uint32_t) { return false; }
bool CxImage::AlphaSet(uint8_t) { return false; }
void CxImage::Mix(CxImage&, ImageOpType, int32_t, int32_t, bool) {}
bool CxImage::FloodFill(int32_t, int32_t, RGBQUAD, uint8_t, uint8_t, bool, uint8_t) { return false; }
bool CxImage::Crop(int32_t, int32_t, int32_t, int32_t, CxImage*) { return false; }
bool CxImage::Expand(int32_t, int32_t, int32_t, int32_t, RGBQUAD, CxImage*) { return false; }
bool CxImage::Thumbnail(int32_t, int32_t, RGBQUAD, CxImage*) { return false; }
int32_t CxImage::DrawStringEx(int32_t, int32_t, const CxTextInfo&, bool) { return 0; }
void CxImage::MeasureString(const LOGFONTW&, const QString&, int32_t* cx, int32_t* cy) { *cx = *cy = 0; }
QImage CxImage::MakeQImage() const { return {}; }
void CxImage::Draw(QPainter&, const QRect&, bool) const {}
