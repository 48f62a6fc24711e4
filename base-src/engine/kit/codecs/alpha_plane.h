#pragma once

#include "engine/kit/ximage.h"

// Deletes an alpha plane that says nothing: all 255 adds nothing, and all 0
// is taken for bytes the writer left unused (a picture that is invisible
// everywhere is not what such files mean).
void DropUselessAlpha(CxImage& image);
