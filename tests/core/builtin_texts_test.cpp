/*
 * Checks the built-in text table in two ways. First it checks the table itself: every key appears
 * once, and no text is empty. Then it checks lookup: a set of sample keys must give the same text
 * through LocaleManager::GetBuiltinString and through FindBuiltinText. The samples include keys
 * that only nearly match, and each of those must fall back to "Unknown".
 */
#include <gtest/gtest.h>
#include <set>

#include <QString>

#include "core/builtin_texts.h"
#include "core/locale_manager.h"
#include "tests/core/locale_test_files.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(BuiltinTexts, HoldsEveryKeyOnce)
{
    // Keys are compared as QStrings, and insert reports false for a key already present, so a
    // duplicate fails at its second entry.
    std::set<QString> keys;
    for (const BuiltinText& entry : BuiltinTexts()) {
        EXPECT_FALSE(entry.text.isEmpty()) << entry.key.toString().toStdString();
        EXPECT_TRUE(keys.insert(entry.key.toString()).second) << entry.key.toString().toStdString();
    }
    // Pins the table at 164 distinct keys: adding or removing an entry means changing this number.
    EXPECT_EQ(keys.size(), 164u);
}

// The key stays a narrow string so that both lookups below get the same bytes, one as it stands
// and one through QString::fromLatin1.
struct Sample {
    const char* key;
    QString text;
};

// The texts are the program's own, odd spellings included.
const Sample kSamples[] = {
    Sample{"IDC_START", u"Start"_s}, Sample{"APP_NAME", u"Vantorell"_s},
    Sample{"APP_VER", u"3.2"_s}, Sample{"APP_LANGUAGE", u"English"_s},
    Sample{"IDC_VIEW_SMALL", u"&Small Icons"_s}, Sample{"IDC_VIEW_LIST", u"L&ist"_s},
    Sample{"IDC_ADD_FILES", u"Add F&ile(s)..."_s}, Sample{"IDC_STATIC_DEST", u"Destinition"_s},
    Sample{"IDC_STATIC_DEST2", u"Destination"_s}, Sample{"IDC_NORMOLIZE", u"Normolize Colors"_s},
    Sample{"IDC_STATIC_CHANGES", u"(Changers will be applied to all images)"_s},
    Sample{"IDC_STATIC_RENAME", u"Rename FIles"_s},
    Sample{"IDC_NOT_RESIZE_SMALL", u"Do not resize when original size is less then a new one"_s},
    Sample{"WATERMARS", u"Watermarks"_s}, Sample{"WARING", u"Waring"_s},
    Sample{"OVER", u"Overwirte"_s}, Sample{"IDC_OVERALL", u"Overwirte All"_s},
    Sample{"IDC_REMAME", u"Rename"_s},
    Sample{"IDC_STATIC_EXISTS", u"The file below has already existed."_s},
    Sample{"IDC_RADIO12", u"Non Interlanced (Default)"_s}, Sample{"IDC_RADIO13", u"Interlanced"_s},
    Sample{"INTERPOL6", u"Lanzcos (sharp)"_s}, Sample{"INTERPOL16", u"Catrom"_s},
    Sample{"OWERFLOW1", u"Background (or [0,0] color)"_s}, Sample{"OLDCASE", u"Don't change"_s},
    Sample{"IMAGES", u"Images count: %d"_s}, Sample{"OVERWRITE_DIR", u"Overwrite original files"_s},
    Sample{"FORMAT_JPG", u"JPG (*.jpg) JPEG Bitmap"_s},
    Sample{"FORMAT_PNG", u"PNG (*.png) Portable Network Graphics"_s},
    Sample{"FORMAT_ORIGINAL", u"Use the original format"_s},
    Sample{"BOTTOM_RIGHT", u"Bottom Right"_s},
    Sample{"FILE_TEMPLATE",
           u"Common Graphic Files (*.jpg;*.bmp;*.gif;*.png;*.ico;*.tif;*.tga;*.psd;*.pcx;"
           u"*.wmf)|*.jpg;*.bmp;*.gif;*.png;*.ico;*.tif;*.tga;*.psd;*.pcx;*.wmf|Raw Images "
           u"(*.mng;*.jng;*.nef;*.crw;*.cr2;*.dng;*.arw;*.erf;*.3fr;*.dcr;*.raw;*.x3f;*.mef;"
           u"*.raf;*.mrw;*.pef;*.sr2;*.orf;*.tiff)|*.mng;*.jng;*.nef;*.crw;*.cr2;*.dng;*.arw;"
           u"*.erf;*.3fr;*.dcr;*.raw;*.x3f;*.mef;*.raf;*.mrw;*.pef;*.sr2;*.orf;*.tiff|All "
           u"Files (*.*)|*.*|"_s},
    // Exact keys only: case, blanks and prefixes count.
    Sample{"idc_start", u"Unknown"_s}, Sample{"IDC_START ", u"Unknown"_s},
    Sample{" IDC_START", u"Unknown"_s}, Sample{"IDC_STAR", u"Unknown"_s}, Sample{"", u"Unknown"_s},
    Sample{"Unknown", u"Unknown"_s}};

TEST(BuiltinTexts, SampleKeysGiveTheirTexts)
{
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.key);
        // Any key outside the exact spellings, such as lower case, an extra blank, a shorter
        // prefix or the empty key, gives the text "Unknown" from both lookups.
        EXPECT_EQ(LocaleManager::GetBuiltinString(sample.key), sample.text);
        EXPECT_EQ(FindBuiltinText(QString::fromLatin1(sample.key)), sample.text);
    }
}

} // namespace
