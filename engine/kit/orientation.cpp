/*
 * Maps each orientation value to one turn or mirror, or to two joined by &&, so that the mirror
 * runs only after the turn has succeeded.
 */
#include "engine/kit/orientation.h"

namespace kit {

bool TurnUpright(CxImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.Mirror(false, true);
    case 3:
        return image.Rotate180();
    case 4:
        return image.Flip(false, true);
    case 5: // transposed
        return image.RotateRight() && image.Mirror(false, true);
    case 6:
        return image.RotateRight();
    case 7: // transposed the other way
        return image.RotateLeft() && image.Mirror(false, true);
    case 8:
        return image.RotateLeft();
    // Value 1, which is already upright, and any unknown value arrive here and report success
    // without changing anything.
    default:
        return true;
    }
}

} // namespace kit
