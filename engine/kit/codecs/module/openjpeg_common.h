#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kit/ximage.h"

// JPEG 2000 through OpenJPEG, shared by the JP2 (box format) and the JPC
// (bare code stream) codecs; `boxed` picks the former.
[[nodiscard]] bool DecodeJpeg2000(const uint8_t* data, size_t size, bool boxed, CxImage& image);
// Lossless (reversible 5/3 wavelet, one quality layer); grey palettes as one
// component, anything else as RGB, alpha as an extra component.
[[nodiscard]] bool EncodeJpeg2000(const CxImage& image, FILE* file, bool boxed);
