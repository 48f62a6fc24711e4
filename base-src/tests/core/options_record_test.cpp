/*
 * Checks the options record: the defaults of a fresh record, that copy and assignment carry every
 * field down to nested watermark settings and fixed text buffers, how SetFixedText cuts and
 * zero-fills a buffer, and that SnapshotOptions under OptionsLock never mixes two writes. The last
 * test edits the shared theOptions and restores it at its end.
 */
#include <gtest/gtest.h>
#include <thread>

#include "core/options_record.h"
#include "platform/locale_inputs.h"
#include "platform/scoped_env.h"

namespace {

TEST(OptionsRecord, DefaultsOfAFreshRecord)
{
    // The system language is read before LC_ALL is forced below, and the expected "English"
    // default holds only when that value is 0 or 9.
    if (ReadLocaleInputs().systemLanguage != 0 && ReadLocaleInputs().systemLanguage != 9)
        GTEST_SKIP() << "the system language is Russian or German";
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    const OptionsRecord r;
    EXPECT_EQ(FixedText(r.m_szLanguage), u"English");
    EXPECT_EQ(r.m_nJpegQuality, 90);
    EXPECT_EQ(r.m_nDpiX, 100);
    EXPECT_EQ(r.m_nDpiY, 100);
    EXPECT_EQ(r.m_nInterpolation, 5u);
    EXPECT_EQ(r.m_nTiffCompression, 1);
    EXPECT_EQ(r.m_nCanvasWidth, 1280);
    EXPECT_EQ(r.m_nCanvasHeight, 1024);
    EXPECT_FALSE(r.m_bUseCanvas);
    EXPECT_EQ(r.m_crCanvas, 0u);
    EXPECT_EQ(r.m_nRotation, 0);
    EXPECT_EQ(r.m_nJpegFlags, 0);
    EXPECT_EQ(r.m_nPngOption, 0);
    EXPECT_EQ(r.m_nGifOption, 0);
    EXPECT_FALSE(r.m_bUsePrefix || r.m_bUseSuffix || r.m_bAutoRotate || r.m_bNoEnlarge);
    EXPECT_EQ(FixedText(r.m_szPrefix), QString());

    const WatermarkSettings& text = r.m_TextWatermark;
    EXPECT_EQ(FixedText(text.m_szText), QString());
    EXPECT_EQ(FixedText(text.m_szImagePath), QString());
    EXPECT_EQ(text.m_lfFont.lfHeight, -19);
    EXPECT_EQ(text.m_lfFont.lfWeight, 400);
    EXPECT_EQ(text.m_lfFont.lfOutPrecision, 3);
    EXPECT_EQ(text.m_lfFont.lfClipPrecision, 2);
    EXPECT_EQ(text.m_lfFont.lfQuality, 1);
    EXPECT_EQ(text.m_lfFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(FixedText(text.m_lfFont.lfFaceName), u"Arial");
    EXPECT_EQ(text.m_nFontSize, 14);
    EXPECT_EQ(text.m_crBack, 0xFFFFFFu);
    EXPECT_EQ(text.m_crText, 0u);
    EXPECT_EQ(text.m_nTransparency, 70);
    EXPECT_EQ(text.m_nPosition, 4);
    EXPECT_EQ(text.m_nTextAlign, 0u);
    EXPECT_FALSE(text.m_bUseBack);

    // The image watermark gets a zeroed font, font size and background; only its transparency and
    // position have their own defaults.
    const WatermarkSettings& image = r.m_ImageWatermark;
    EXPECT_EQ(image.m_nTransparency, 20);
    EXPECT_EQ(image.m_nPosition, 6);
    EXPECT_EQ(image.m_lfFont, LOGFONTW{});
    EXPECT_EQ(image.m_nFontSize, 0);
    EXPECT_EQ(image.m_crBack, 0u);
}

TEST(OptionsRecord, APutBackCopyRestoresEveryField)
{
    OptionsRecord record;
    record.m_nRotation = 90;
    SetFixedText(record.m_TextWatermark.m_szText, u"© 2026\nline two");
    const OptionsRecord saved = record; // as before the watermark sheet opens

    // The edits reach both nested watermark records, a text buffer, a negative offset, a font flag
    // and a top-level field, so an assignment that skipped any of them would leave a difference.
    SetFixedText(record.m_TextWatermark.m_szText, u"changed");
    SetFixedText(record.m_ImageWatermark.m_szImagePath, u"/logo.png");
    record.m_ImageWatermark.m_nOffsetY = -7;
    record.m_TextWatermark.m_lfFont.lfItalic = 1;
    record.m_nRotation = -180;
    EXPECT_NE(record, saved);

    record = saved; // the sheet was cancelled
    EXPECT_EQ(record, saved);
    EXPECT_EQ(FixedText(record.m_TextWatermark.m_szText), u"© 2026\nline two");
    EXPECT_EQ(FixedText(record.m_ImageWatermark.m_szImagePath), QString());
    EXPECT_EQ(record.m_nRotation, 90);
}

TEST(OptionsRecord, FixedTextsAreCutToTheirBufferAndZeroFilled)
{
    char16_t buffer[5];
    // A 5-unit buffer keeps 4 characters and a terminator: "abcdefgh" becomes "abcd" with
    // buffer[4] zero.
    SetFixedText(buffer, u"abcdefgh");
    EXPECT_EQ(FixedText(buffer), u"abcd");
    EXPECT_EQ(buffer[4], 0);
    // A shorter text zero-fills the rest, so no "bcd" from the previous write lingers after the
    // terminator.
    SetFixedText(buffer, u"x");
    EXPECT_EQ(FixedText(buffer), u"x");
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(buffer[i], 0);

    // A path far beyond 260 characters fits whole.
    WatermarkSettings w{};
    const QString longPath = QStringLiteral("/") + QString(1500, u'p') + QStringLiteral(".png");
    SetFixedText(w.m_szImagePath, longPath);
    EXPECT_EQ(FixedText(w.m_szImagePath), longPath);
}

TEST(OptionsRecord, SnapshotsUnderTheLockNeverSeeAHalfWrittenText)
{
    const OptionsRecord original = SnapshotOptions();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Text and width change together under the lock: odd rounds write 900 'a' with 111,
            // even rounds write 900 'b' with 222.
            std::lock_guard guard(OptionsLock());
            SetFixedText(theOptions.m_TextWatermark.m_szText,
                         i % 2 ? QString(900, u'a') : QString(900, u'b'));
            theOptions.m_nWidth = i % 2 ? 111 : 222;
        }
        stop = true;
    });
    int checked = 0;
    while (!stop) {
        const OptionsRecord copy = SnapshotOptions();
        const QString text = FixedText(copy.m_TextWatermark.m_szText);
        if (text.isEmpty())
            continue;
        ++checked;
        const bool allA = text == QString(900, u'a');
        EXPECT_TRUE(allA || text == QString(900, u'b'));
        // Matching the width to the letter proves the snapshot came from one write, not just that
        // the text is whole.
        EXPECT_EQ(copy.m_nWidth, allA ? 111 : 222);
    }
    writer.join();
    // Restoring under the lock gives later tests the record as it was.
    std::lock_guard guard(OptionsLock());
    theOptions = original;
}

} // namespace
