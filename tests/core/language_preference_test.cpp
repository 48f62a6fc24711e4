/*
 * Checks how the interface language is chosen and stored. DetectedLanguageName maps locale inputs
 * to Russian, German or an empty name. An OptionsRecord runs that detection from LC_ALL when it is
 * constructed. LoadLocale then replaces the detected name with a stored "Locale" value, but only
 * if that value is a usable text. SaveLocale writes the current name back. The fixture points the
 * settings file at a sandbox and deletes it before each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "core/language_preference.h"
#include "core/options_record.h"
#include "platform/scoped_env.h"
#include "support/settings_sandbox.h"

namespace {

const QString kRussian = QStringLiteral("Русский");
const QString kGerman = QStringLiteral("Deutsch");
const QString kEnglish = QStringLiteral("English");

TEST(DetectLanguage, RussianTestsComeFirstThenGermanElseUnchanged)
{
    struct Case {
        LocaleInputs in;
        QString name;
    };
    // The Russian test outranks the German one: {9, 7, "RU"} gives Russian although 7 alone, in
    // {7, 9, ""}, gives German, and country "UA" wins over 7 in {7, 7, "UA"}. An empty name means
    // the language is left as it was.
    const Case cases[] = {
        {{9, 9, QStringLiteral("AT")}, kGerman},
        {{7, 7, QStringLiteral("UA")}, kRussian},
        {{9, 9, QStringLiteral("US")}, QString()},
        {{25, 9, QStringLiteral("US")}, kRussian},
        {{9, 25, QString()}, kRussian},
        {{7, 9, QString()}, kGerman},
        {{9, 7, QStringLiteral("RU")}, kRussian},
        {{0, 0, QStringLiteral("BY")}, kRussian},
        {{0, 0, QStringLiteral("MD")}, kRussian},
        {{0, 0, QStringLiteral("KZ")}, kRussian},
        {{0, 0, QStringLiteral("LI")}, kGerman},
        {{0, 0, QStringLiteral("LU")}, kGerman},
        {{0, 0, QStringLiteral("CH")}, kGerman},
        {{0, 0, QStringLiteral("DE")}, kGerman},
        {{0, 0, QStringLiteral("de")}, QString()}, // compared exactly
        {{0, 0, QStringLiteral("ATX")}, QString()},
        {{0, 0, QString()}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectedLanguageName(c.in), c.name) << c.in.country.toStdString();
}

// LoadLocale and SaveLocale on the sandboxed store; the user's language and
// country come from LC_ALL as the program reads them.
class LanguagePreferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cases below expect English from en_US, so a run whose system language is German or
        // Russian is skipped.
        const int system = ReadLocaleInputs().systemLanguage;
        if (system == kLanguageGerman || system == kLanguageRussian)
            GTEST_SKIP() << "the system language is Russian or German";
        QFile::remove(SandboxSettingsFile());
    }
    static QVariant Stored()
    {
        // An invalid QVariant here means the key was never written.
        return QSettings(SandboxSettingsFile(), QSettings::IniFormat).value("Locale");
    }
    static void Store(const QByteArray& iniLine)
    {
        // Replaces the whole file with one line under [General]; the folder is created first
        // because the sandbox folder may not exist yet.
        QDir().mkpath(QFileInfo(SandboxSettingsFile()).absolutePath());
        QFile file(SandboxSettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + iniLine + "\n");
    }
};

TEST_F(LanguagePreferenceTest, AFirstStartStoresTheDetectedLanguage)
{
    const struct {
        const char* locale;
        QString name;
    } cases[] = {
        {"en_AT.UTF-8", kGerman},
        {"de_UA.UTF-8", kRussian},
        {"en_US.UTF-8", kEnglish},
    };
    for (const auto& c : cases) {
        QFile::remove(SandboxSettingsFile());
        ScopedEnv all("LC_ALL", c.locale);
        OptionsRecord record; // detection runs in the constructor
        EXPECT_EQ(FixedText(record.m_szLanguage), c.name) << c.locale;
        // With nothing stored, LoadLocale returns 0, leaves the detected name and writes it, as
        // the check on Stored shows.
        EXPECT_EQ(record.LoadLocale(), 0);
        EXPECT_EQ(FixedText(record.m_szLanguage), c.name) << c.locale;
        EXPECT_EQ(Stored(), c.name) << c.locale;
    }
}

TEST_F(LanguagePreferenceTest, AStoredLanguageWinsOnEveryLaterStart)
{
    Store("Locale=Deutsch");
    ScopedEnv all("LC_ALL", "ru_RU.UTF-8");
    for (int start = 0; start < 2; ++start) {
        OptionsRecord record;
        // The constructor detects Russian from ru_RU, and LoadLocale then replaces it with the
        // stored Deutsch. Two rounds show that SaveLocale does not bring the detection back.
        EXPECT_EQ(FixedText(record.m_szLanguage), kRussian);
        record.LoadLocale();
        EXPECT_EQ(FixedText(record.m_szLanguage), kGerman);
        record.SaveLocale(); // as every exit does
        EXPECT_EQ(Stored(), kGerman);
    }
}

TEST_F(LanguagePreferenceTest, WithoutAStoredValueTheDetectedOneIsUsedAndStoredOnlyAtExit)
{
    Store("width=640");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    OptionsRecord record;
    record.LoadLocale();
    EXPECT_EQ(FixedText(record.m_szLanguage), kGerman);
    // LoadLocale wrote nothing here, because the file already existed; only SaveLocale stores the
    // name, and it keeps the other keys such as width.
    EXPECT_FALSE(Stored().isValid());
    record.SaveLocale();
    EXPECT_EQ(Stored(), kGerman);
    EXPECT_EQ(QSettings(SandboxSettingsFile(), QSettings::IniFormat).value("width"), 640);
}

TEST_F(LanguagePreferenceTest, OnlyValuesThatFitIn100BytesOfTheRightKindAreTaken)
{
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    const QString fits(49, u'x');
    Store("Locale=" + fits.toUtf8());
    OptionsRecord record;
    record.LoadLocale();
    // 49 ASCII characters are taken; the 50 in the next case are refused, and English from the
    // locale stays.
    EXPECT_EQ(FixedText(record.m_szLanguage), fits);

    Store("Locale=" + QString(50, u'y').toUtf8());
    OptionsRecord tooLong;
    tooLong.LoadLocale();
    EXPECT_EQ(FixedText(tooLong.m_szLanguage), kEnglish);
    tooLong.SaveLocale(); // the next exit overwrites the stored value
    EXPECT_EQ(Stored(), kEnglish);

    // The comma makes QSettings read a string list, which is refused like an over-long value.
    Store("Locale=Deutsch, Русский"); // a list, not a text
    OptionsRecord list;
    list.LoadLocale();
    EXPECT_EQ(FixedText(list.m_szLanguage), kEnglish);
}

TEST_F(LanguagePreferenceTest, AStoreThatCannotBeCreatedLeavesTheDetectedLanguage)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_CONFIG_HOME names a plain file, so no settings folder can be made: both calls return
    // nonzero, and Russian, detected from country BY, stays.
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()).constData());

    ScopedEnv all("LC_ALL", "ru_BY.UTF-8");
    OptionsRecord record;
    EXPECT_NE(record.LoadLocale(), 0);
    EXPECT_EQ(FixedText(record.m_szLanguage), kRussian);
    EXPECT_NE(record.SaveLocale(), 0);
}

} // namespace
