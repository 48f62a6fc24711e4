#pragma once

#include <cstdint>

#include <QString>

#include "engine/kit/ximage.h"

// Draws and measures text for the kit. The kit has no font engine of its own:
// a process that shows windows installs Qt's (InstallQtTextEngine), and the
// command-line converter, which never draws text, runs without one and so
// without loading Qt's GUI libraries.
class TextEngine {
public:
    virtual ~TextEngine() = default;
    virtual int32_t DrawString(CxImage& image, int32_t x, int32_t y, const CxTextInfo& text,
                               bool setAlpha) = 0;
    virtual void MeasureString(const LOGFONTW& font, const QString& text, int32_t* cx,
                               int32_t* cy) = 0;
};

// The engine used from now on; not owned, null for none.
void SetTextEngine(TextEngine* engine);
