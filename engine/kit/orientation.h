#pragma once

#include "engine/kit/ximage.h"

namespace kit {

// Turns a picture stored in one of the eight orientations that Exif and TIFF
// name (1 rows from the top, columns from the left ... 8 rows from the left,
// columns from the bottom) the right way up, alpha included. Other values
// change nothing. False when a turn could not be made (no memory).
[[nodiscard]] bool TurnUpright(CxImage& image, int orientation);

} // namespace kit
