/*
 * Removes an alpha plane whose width × height bytes are all 0 or all 255; any plane with a mixed
 * or intermediate value is kept.
 */
#include "engine/kit/codecs/alpha_plane.h"

#include <algorithm>

void DropUselessAlpha(CxImage& image)
{
    if (!image.AlphaIsValid())
        return;
    const size_t n = size_t(image.GetWidth()) * image.GetHeight();
    const uint8_t* a = image.AlphaLine(0);
    const uint8_t first = a[0];
    if ((first == 0 || first == 255) &&
        std::all_of(a, a + n, [&](uint8_t v) { return v == first; }))
        image.AlphaDelete();
}
