/*
 * Defines the process-wide options record with its defaults, the one mutex that guards it, and a
 * snapshot copy taken under that mutex. The constructor zeroes the whole record before it sets the
 * non-zero defaults. It then lets locale detection replace the default English language name.
 */
#include "core/options_record.h"

#include <cstring>

OptionsRecord theOptions;

OptionsRecord::OptionsRecord()
{
    // Every byte zero first, padding included, so that a copy of the record and
    // the record itself agree byte for byte.
    std::memset(static_cast<void*>(this), 0, sizeof *this);

    m_nJpegQuality = 90;
    m_nDpiX = 100;
    m_nDpiY = 100;

    LOGFONTW& font = m_TextWatermark.m_lfFont;
    font.lfHeight = -19;
    font.lfWeight = 400;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 1;
    font.lfPitchAndFamily = 0x22;
    SetFixedText(font.lfFaceName, u"Arial");
    m_TextWatermark.m_nFontSize = 14;
    m_TextWatermark.m_crBack = RGB(255, 255, 255);
    m_TextWatermark.m_nTransparency = 70;
    m_TextWatermark.m_nPosition = 4;
    m_ImageWatermark.m_nTransparency = 20;
    m_ImageWatermark.m_nPosition = 6;

    m_nCanvasWidth = 1280;
    m_nCanvasHeight = 1024;
    m_bUseCanvas = false;
    m_nNameCase = 0;
    m_bUsePrefix = false;
    m_bUseSuffix = false;
    SetFixedText(m_szLanguage, u"English");
    m_nInterpolation = 5;

    // This runs after English is set, so English stays when no language is detected.
    DetectLanguage();

    m_nTiffCompression = 1;
}

std::mutex& OptionsLock()
{
    // A function-local static is built on first use, so the lock exists whenever it is first asked
    // for.
    static std::mutex lock;
    return lock;
}

OptionsRecord SnapshotOptions()
{
    std::lock_guard guard(OptionsLock());
    return theOptions;
}
