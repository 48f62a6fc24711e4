// Resampling not written yet.
#include "engine/kit/ximage.h"

bool CxImage::Resample(int32_t, int32_t, int, CxImage*) { return false; }
// Always returns false, so Thumbnail fails whenever the image is larger than its box.
bool CxImage::Resample2(int32_t, int32_t, uint32_t, uint32_t, CxImage*, bool) { return false; }
