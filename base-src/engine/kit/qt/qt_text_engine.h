#pragma once

#include "engine/kit/text_engine.h"

// Text through Qt's font engine, so that what is measured is what is drawn.
// Needs a QGuiApplication; without one it draws and measures nothing.
class QtTextEngine final : public TextEngine {
public:
    int32_t DrawString(CxImage& image, int32_t x, int32_t y, const CxTextInfo& text,
                       bool setAlpha) override;
    void MeasureString(const LOGFONTW& font, const QString& text, int32_t* cx,
                       int32_t* cy) override;
};

// Makes Qt's font engine the kit's text engine.
void InstallQtTextEngine();
