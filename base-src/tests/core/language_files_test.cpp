/*
 * Checks the shipped language files against the built-in English texts. The manager must find
 * exactly three languages, and the English file must equal the built-ins. Each of en, de and ru
 * must be UTF-16LE with a byte-order mark and one CRLF line per key. Each must translate every key
 * while keeping its placeholders, accelerators, trailing ellipses, format-name layout and
 * file-filter patterns.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include "core/builtin_texts.h"
#include "core/locale_manager.h"
#include "tests/core/locale_test_files.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The language files the program ships, read where they are kept.
const QString kResDir = QStringLiteral(KADREL_SOURCE_DIR "/res");

LocaleManager::TextMap ReadShipped(const QString& base)
{
    // Files are read as res/<base>.lan under the source folder that KADREL_SOURCE_DIR supplies at
    // build time.
    return LocaleManager::ParseLanguageData(ReadFileBytes(kResDir + u"/"_s + base + u".lan"_s));
}

// printf-style and numbered placeholders, in order.
QStringList Placeholders(const QString& text)
{
    // Matches numbered placeholders such as %1 and printf conversions with flags, width, precision
    // and length, such as %-5.2ld or %%. Because lists are compared, the order of placeholders
    // must match too.
    static const QRegularExpression re(u"%(?:\\d+|[-+ #0]*\\d*(?:\\.\\d+)?(?:l|ll|h)?[a-zA-Z%])"_s);
    QStringList found;
    for (const QRegularExpressionMatch& m : re.globalMatch(text))
        found << m.captured();
    return found;
}

int Accelerators(const QString& text)
{
    // Each "&&" is a literal ampersand and is subtracted twice: "&Save && close" has 3 ampersands,
    // and 3 - 2 leaves 1 accelerator.
    return int(text.count(u'&')) - 2 * int(text.count(u"&&"_s));
}

TEST(LanguageFiles, ManagerFindsTheThreeLanguages)
{
    LocaleManager m(kResDir);
    EXPECT_EQ(m.GetLanguages(),
              (LocaleManager::TextMap{
                  {u"de"_s, u"Deutsch"_s}, {u"en"_s, u"English"_s}, {u"ru"_s, u"Русский"_s}}));
    // English is current before any SetLanguage call, and SetLanguage takes the display name, not
    // the file base.
    EXPECT_EQ(m.GetCurrentFileName(), u"en"_s);
    m.SetLanguage(u"Русский"_s);
    EXPECT_EQ(m.GetCurrentFileName(), u"ru"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Старт"_s);
    m.SetLanguage(u"Deutsch"_s);
    EXPECT_EQ(m.GetString("IDC_ADD_DIR2"), u"Ordner hinzufügen..."_s);
}

TEST(LanguageFiles, EnglishFileHoldsExactlyTheBuiltins)
{
    LocaleManager::TextMap builtins;
    for (const BuiltinText& entry : BuiltinTexts())
        builtins.emplace(entry.key.toString(), entry.text.toString());
    // Comparing whole maps fails on any key that is added, missing or different between the
    // built-ins and en.lan.
    EXPECT_EQ(ReadShipped(u"en"_s), builtins);
}

class ShippedFile : public testing::TestWithParam<const char*> {
protected:
    QString Base() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(ShippedFile, IsUtf16WithMarkAndCrLfLines)
{
    const QByteArray bytes = ReadFileBytes(kResDir + u"/"_s + Base() + u".lan"_s);
    ASSERT_GT(bytes.size(), 2);
    // FF FE is the little-endian byte-order mark; an odd size would leave half a UTF-16 unit.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    ASSERT_EQ(bytes.size() % 2, 0);
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.endsWith(u"\r\n"_s));
    // Every CR and every LF must belong to a CRLF pair, and there must be as many pairs as
    // built-in keys, which gives one entry per line.
    EXPECT_EQ(text.count(u'\r'), text.count(u"\r\n"_s));
    EXPECT_EQ(text.count(u'\n'), text.count(u"\r\n"_s));
    EXPECT_EQ(text.count(u"\r\n"_s), qsizetype(BuiltinTexts().size()));
}

TEST_P(ShippedFile, TranslatesEveryKeyKeepingPlaceholders)
{
    const LocaleManager::TextMap texts = ReadShipped(Base());
    EXPECT_EQ(texts.size(), BuiltinTexts().size());
    for (const BuiltinText& entry : BuiltinTexts()) {
        const QString key = entry.key.toString();
        const QString english = entry.text.toString();
        SCOPED_TRACE(key.toStdString());
        const auto it = texts.find(key);
        ASSERT_NE(it, texts.end());
        const QString& text = it->second;
        EXPECT_FALSE(text.trimmed().isEmpty());
        // A translation must not be blank and must already be trimmed.
        EXPECT_EQ(text, text.trimmed());
        EXPECT_EQ(Placeholders(text), Placeholders(english));
        EXPECT_EQ(Accelerators(text), Accelerators(english));
        EXPECT_EQ(text.endsWith(u"..."_s), english.endsWith(u"..."_s));
    }
}

TEST_P(ShippedFile, FormatEntriesKeepTheirLayout)
{
    // Every extension the format ids know; FORMAT_ORIGINAL must not begin with one.
    const QStringList known =
        u"bmp jpg jpe jfi gif png ico cur tif tga pcx wbm wmf emf jp2 j2k jpc j2c pgx ras pnm pgm "
        u"ppm mng jng ska nef crw cr2 dng arw erf 3fr dcr raw x3f mef raf mrw pef sr2 orf"_s.split(
            u' ');
    const LocaleManager::TextMap texts = ReadShipped(Base());
    for (const char* ext : {"jpg", "gif", "bmp", "png", "pcx", "tif", "tga"}) {
        const QString e = QString::fromLatin1(ext);
        const QString key = u"FORMAT_"_s + e.toUpper();
        SCOPED_TRACE(key.toStdString());
        ASSERT_EQ(texts.count(key), 1u);
        const QString& text = texts.at(key);
        // The text must begin with the extension in any case, and both its first '.' and its last
        // '.' must be followed by the extension.
        EXPECT_EQ(text.left(3).toLower(), e);
        EXPECT_EQ(text.mid(text.indexOf(u'.'), 4), u"."_s + e);
        EXPECT_EQ(text.mid(text.lastIndexOf(u'.') + 1, 3).toLower(), e);
    }
    const QString original = texts.at(u"FORMAT_ORIGINAL"_s);
    EXPECT_FALSE(original.contains(u'.'));
    // FORMAT_ORIGINAL has no dot, and its first three letters must not read as any known
    // extension.
    EXPECT_FALSE(known.contains(original.left(3).toLower()));
}

TEST_P(ShippedFile, FileFilterKeepsItsPatterns)
{
    const QStringList english = FindBuiltinText("FILE_TEMPLATE").toString().split(u'|');
    const QStringList text = ReadShipped(Base()).at(u"FILE_TEMPLATE"_s).split(u'|');
    ASSERT_EQ(text.size(), english.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The filter splits at '|' into fields. Odd fields are patterns and must match English
        // exactly. In even fields, the descriptions, the text from the first '(' on must match
        // English; an empty English description is skipped.
        if (i % 2) { // the pattern lists
            EXPECT_EQ(text[i], english[i]);
        } else if (!english[i].isEmpty()) { // descriptions end with the patterns in brackets
            EXPECT_EQ(text[i].mid(text[i].indexOf(u'(')), english[i].mid(english[i].indexOf(u'(')));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedFile, testing::Values("en", "de", "ru"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Names each instance after its file base, as in
                             // Shipped/ShippedFile.IsUtf16WithMarkAndCrLfLines/de.
                             return std::string(info.param);
                         });

TEST(LanguageFiles, DisplayNamesMatchThePreference)
{
    EXPECT_EQ(ReadShipped(u"en"_s).at(u"APP_LANGUAGE"_s), u"English"_s);
    EXPECT_EQ(ReadShipped(u"de"_s).at(u"APP_LANGUAGE"_s), u"Deutsch"_s);
    EXPECT_EQ(ReadShipped(u"ru"_s).at(u"APP_LANGUAGE"_s), u"Русский"_s);
}

} // namespace
