// Text goes to the installed text engine; without one nothing is drawn or measured.
#include <atomic>

#include "engine/kit/text_engine.h"
#include "engine/kit/ximage.h"

namespace {

std::atomic<TextEngine*> g_textEngine{nullptr};

} // namespace

void SetTextEngine(TextEngine* engine)
{
    g_textEngine.store(engine);
}

int32_t CxImage::DrawStringEx(int32_t x, int32_t y, const CxTextInfo& text, bool setAlpha)
{
    TextEngine* engine = g_textEngine.load();
    return engine ? engine->DrawString(*this, x, y, text, setAlpha) : 0;
}

void CxImage::MeasureString(const LOGFONTW& font, const QString& text, int32_t* cx, int32_t* cy)
{
    *cx = *cy = 0;
    if (TextEngine* engine = g_textEngine.load())
        engine->MeasureString(font, text, cx, cy);
}
