#pragma once

#include <QFont>

#include "platform/win_types.h"

// The one mapping between the platform's logical fonts and Qt's fonts, used by
// the kit's text drawing and by the font chooser alike.
//
// Negative lfHeight is the character height in pixels; points convert at 96
// dpi (14 pt <-> -19); the weight maps 1:1; "Arial" is drawn with Liberation
// Sans, its metric twin, when Arial itself is missing.

// Registers the substitutes above; the mappings below do it on first use. Call it
// at start-up on the GUI thread, before any worker draws text.
void RegisterFontSubstitutes();

// The font that draws `lf`, sized in pixels.
QFont FontFromLogFont(const LOGFONTW& lf);

// The same font sized in points, as a font chooser shows it.
QFont PointFontFromLogFont(const LOGFONTW& lf);

// The logical font of a chosen font (sized in points or pixels).
LOGFONTW LogFontFromFont(const QFont& font);

// Points <-> lfHeight at 96 dpi, rounded half away from zero.
int32_t LogHeightFromPoints(double points);
double PointsFromLogHeight(int32_t lfHeight);
