#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"
#include "tests/core/locale_test_files.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entries = std::vector<std::pair<QString, QString>>;

Entries Parse(const QByteArray& bytes)
{
    const LocaleManager::TextMap map = LocaleManager::ParseLanguageData(bytes);
    return Entries(map.begin(), map.end());
}

struct ParseCase {
    const char* name;
    QString text; // after the byte-order mark
    Entries expected;
};

const ParseCase kParseCases[] = {
    ParseCase{"LastLineWithoutBreakIsDropped",
              u"APP_LANGUAGE=Deutsch\r\nIDC_START=Start"_s,
              {{u"APP_LANGUAGE"_s, u"Deutsch"_s}}},
    ParseCase{"BlanksBelongToKeyAndValue", u"KEY = value\r\n"_s, {{u"KEY "_s, u" value"_s}}},
    ParseCase{"ValueKeepsFurtherEquals", u"A=b=c\r\n"_s, {{u"A"_s, u"b=c"_s}}},
    ParseCase{"LineWithoutEqualsStartsNextKey",
              u"junk\r\nAPP_LANGUAGE=Deutsch\r\n"_s,
              {{u"junk\r\nAPP_LANGUAGE"_s, u"Deutsch"_s}}},
    ParseCase{"NothingSkippedBeforeFirstEntry", u"\r\n\tA=1\r\n"_s, {{u"\r\n\tA"_s, u"1"_s}}},
    ParseCase{"BlankLinesAndIndentBetweenEntries",
              u"A=1\r\n\r\n \t\n\r  B=2\r\n"_s,
              {{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}}},
    ParseCase{"BareLineFeedDoesNotEndValue",
              u"A=1\nB=2\r\nC=3\r\n"_s,
              {{u"A"_s, u"1\nB=2"_s}, {u"C"_s, u"3"_s}}},
    ParseCase{
        "ValueEndsAtCarriageReturnAlone", u"A=1\rB=2\r"_s, {{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}}},
    ParseCase{"LaterValueWins", u"A=1\r\nB=x\r\nA=2\r\n"_s, {{u"A"_s, u"2"_s}, {u"B"_s, u"x"_s}}},
    ParseCase{"EmptyValueIsStored", u"A=\r\n"_s, {{u"A"_s, QString()}}},
    ParseCase{"EmptyKeyIsStored", u"=v\r\n"_s, {{QString(), u"v"_s}}},
    ParseCase{"NoEqualsAtAll", u"just text\r\nmore\r\n"_s, {}},
    ParseCase{"TrailingSeparatorsAfterLastEntry", u"A=1\r\n \t\r\n"_s, {{u"A"_s, u"1"_s}}},
    ParseCase{"ZeroUnitIsAnOrdinaryCharacter",
              QStringView(u"A=x\0y\r\n", 7).toString(),
              {{u"A"_s, QStringView(u"x\0y", 3).toString()}}},
    ParseCase{"SurrogatePairsKept",
              u"K\U0001F600=\U0001F601\r\n"_s,
              {{u"K\U0001F600"_s, u"\U0001F601"_s}}},
    ParseCase{"EmptyAfterMark", QString(), {}}};

TEST(LanParse, FollowsTheFormatRules)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(LanBytes(c.text)), c.expected);
    }
}

TEST(LanParseBytes, ByteOrderMarkIsSkippedUntested)
{
    // Whatever the first two bytes are, they are skipped.
    QByteArray bytes = LanBytes(u"A=1\r\n"_s, false);
    bytes.prepend("XY", 2);
    EXPECT_EQ(Parse(bytes), (Entries{{u"A"_s, u"1"_s}}));

    // Without a mark the first character is lost.
    EXPECT_EQ(Parse(LanBytes(u"KEY=v\r\n"_s, false)), (Entries{{u"EY"_s, u"v"_s}}));
}

TEST(LanParseBytes, FinalOddByteIsIgnored)
{
    QByteArray bytes = LanBytes(u"A=1\r\n"_s);
    bytes.append('\x42');
    EXPECT_EQ(Parse(bytes), (Entries{{u"A"_s, u"1"_s}}));

    // Half a carriage return does not end the value.
    bytes = LanBytes(u"A=1"_s);
    bytes.append('\x0D');
    EXPECT_TRUE(Parse(bytes).empty());
}

TEST(LanParseBytes, TinyInputsYieldNothing)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xFF", 1), QByteArray("\xFF\xFE", 2),
                                    QByteArray("\xFF\xFE=", 3), QByteArray("\xFF\xFE=\x00\x0D", 5)})
        EXPECT_TRUE(Parse(bytes).empty()) << bytes.toHex().toStdString();
    EXPECT_EQ(Parse(QByteArray("\xFF\xFE=\x00\x0D\x00", 6)), (Entries{{QString(), QString()}}));
}

TEST(LocaleManagerOrder, ComparesCodeUnits)
{
    LocaleManager::CodeUnitLess less;
    EXPECT_TRUE(less(u"B"_s, u"a"_s)); // case counts: upper case sorts first
    EXPECT_TRUE(less(u"a"_s, u"ab"_s));
    // A surrogate (U+D83D...) sorts below U+FFFD by code unit, above it by code point.
    EXPECT_TRUE(less(u"\U0001F600"_s, u"\uFFFD"_s));
    EXPECT_FALSE(less(u"\uFFFD"_s, u"\U0001F600"_s));
}

// A temporary folder standing in for the executable's folder.
class LocaleManagerFiles : public testing::Test {
protected:
    QString Dir() const { return m_dir.path(); }
    bool Write(const QString& base, const QString& text) { return WriteLan(Dir(), base, text); }

    static constexpr auto kGerman = u"APP_LANGUAGE=Deutsch\r\nIDC_START=Los\r\n"
                                    u"IDC_STOP=\r\nMY_KEY=mein Text\r\n";
    static constexpr auto kEnglish = u"APP_LANGUAGE=English\r\nIDC_START=Go\r\n";

    QTemporaryDir m_dir;
};

TEST_F(LocaleManagerFiles, NoFilesGivesEnglishBuiltins)
{
    LocaleManager m(Dir());
    EXPECT_EQ(m.GetLanguages(), (LocaleManager::TextMap{{u"en"_s, u"English"_s}}));
    EXPECT_EQ(m.GetCurrentFileName(), u"en"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Start"_s);
    EXPECT_EQ(m.GetString("NO_SUCH_KEY"), u"Unknown"_s);
    EXPECT_EQ(m.BuildLanguageFilePath(), Dir() + u"/en.lan"_s);
}

TEST_F(LocaleManagerFiles, FallsBackForMissingAndEmptyEntries)
{
    ASSERT_TRUE(Write(u"de"_s, QString::fromUtf16(kGerman)));
    LocaleManager m(Dir());
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);
    EXPECT_EQ(m.GetString(u"MY_KEY"), u"mein Text"_s);   // a key the built-ins lack
    EXPECT_EQ(m.GetString(u"IDC_STOP"_s), u"Stop"_s);    // empty in the file
    EXPECT_EQ(m.GetString("FINISHED1"), u"Finished!"_s); // missing in the file
    EXPECT_EQ(m.GetString("idc_start"), u"Unknown"_s);
    EXPECT_EQ(m.GetString(""), u"Unknown"_s);
}

TEST_F(LocaleManagerFiles, OnlyGermanStaysLoadedEvenWhenEnglishIsAskedFor)
{
    ASSERT_TRUE(Write(u"de"_s, QString::fromUtf16(kGerman)));
    LocaleManager m(Dir());
    EXPECT_EQ(m.GetLanguages(), (LocaleManager::TextMap{{u"de"_s, u"Deutsch"_s}}));
    // The load of "en" failed: the German texts stay, under the name that failed.
    EXPECT_EQ(m.GetCurrentFileName(), u"en"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);

    m.SetLanguage(u"English"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);
}

TEST_F(LocaleManagerFiles, SwitchesByDisplayName)
{
    ASSERT_TRUE(Write(u"de"_s, QString::fromUtf16(kGerman)));
    ASSERT_TRUE(Write(u"en"_s, QString::fromUtf16(kEnglish)));
    LocaleManager m(Dir());
    EXPECT_EQ(m.GetLanguages(),
              (LocaleManager::TextMap{{u"de"_s, u"Deutsch"_s}, {u"en"_s, u"English"_s}}));
    EXPECT_EQ(m.GetString("IDC_START"), u"Go"_s);

    m.SetLanguage(u"Deutsch"_s);
    EXPECT_EQ(m.GetCurrentFileName(), u"de"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);

    // Letter case counts; an unknown name brings the previous file back.
    m.SetLanguage(u"deutsch"_s);
    EXPECT_EQ(m.GetCurrentFileName(), u"de"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);

    m.SetLanguage(u"English"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Go"_s);
    m.SetLanguage(u"Klingon"_s);
    EXPECT_EQ(m.GetCurrentFileName(), u"en"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Go"_s);
}

TEST_F(LocaleManagerFiles, UnreachableLanguageNameCountsAsEnglish)
{
    ASSERT_TRUE(Write(u"xx"_s, u"stray line\r\nAPP_LANGUAGE=Deutsch\r\nIDC_START=Los\r\n"_s));
    LocaleManager m(Dir());
    EXPECT_EQ(m.GetLanguages(), (LocaleManager::TextMap{{u"xx"_s, u"English"_s}}));
}

TEST_F(LocaleManagerFiles, FindsOnlyLanguageFiles)
{
    ASSERT_TRUE(Write(u"de"_s, QString::fromUtf16(kGerman)));
    // "a.lan.b.lan" is listed as "a", and there is no "a.lan" to read its name from.
    ASSERT_TRUE(Write(u"a.lan.b"_s, u"APP_LANGUAGE=Zwei\r\n"_s));
    ASSERT_TRUE(Write(u"русский"_s, u"APP_LANGUAGE=Русский\r\n"_s));
    ASSERT_TRUE(WriteFileBytes(Dir() + u"/UP.LAN"_s, LanBytes(u"APP_LANGUAGE=Up\r\n"_s)));
    ASSERT_TRUE(WriteFileBytes(Dir() + u"/de.lan.txt"_s, LanBytes(u"APP_LANGUAGE=T\r\n"_s)));
    ASSERT_TRUE(QDir(Dir()).mkdir(u"folder.lan"_s));
    // A name that is not valid in the file-name encoding could not be opened again by name.
    const QByteArray badName = QFile::encodeName(Dir()) + "/\xFF\xFE.lan";
    const int fd = open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // A pipe in place of the English file must not block the start.
    ASSERT_EQ(mkfifo(QFile::encodeName(Dir() + u"/en.lan"_s).constData(), 0600), 0);
    LocaleManager m(Dir());
    // The pipe is not read; the file loaded last stays in use.
    EXPECT_EQ(m.GetCurrentFileName(), u"en"_s);
    EXPECT_EQ(m.GetString("APP_LANGUAGE"), u"Русский"_s);
    EXPECT_EQ(m.GetLanguages(),
              (LocaleManager::TextMap{
                  {u"a"_s, u"English"_s}, {u"de"_s, u"Deutsch"_s}, {u"русский"_s, u"Русский"_s}}));
}

TEST_F(LocaleManagerFiles, FailedLoadKeepsTextsButTakesTheName)
{
    ASSERT_TRUE(Write(u"de"_s, QString::fromUtf16(kGerman)));
    LocaleManager m(Dir());
    m.LoadLanguage(u"de"_s);
    ASSERT_EQ(m.GetString("IDC_START"), u"Los"_s);

    m.LoadLanguage(u"missing"_s);
    EXPECT_EQ(m.GetCurrentFileName(), u"missing"_s);
    EXPECT_EQ(m.BuildLanguageFilePath(), Dir() + u"/missing.lan"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);

    // Far too large for a language file: not read, the texts stay.
    QByteArray huge = LanBytes(u"IDC_START=Huge\r\n"_s);
    huge.append(QByteArray(LocaleManager::kMaxFileBytes, ' '));
    ASSERT_TRUE(WriteFileBytes(Dir() + u"/huge.lan"_s, huge));
    m.LoadLanguage(u"huge"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);

    // An empty file is read completely: every text is the built-in one.
    ASSERT_TRUE(WriteFileBytes(Dir() + u"/empty.lan"_s, QByteArray()));
    m.LoadLanguage(u"empty"_s);
    EXPECT_EQ(m.GetString("IDC_START"), u"Start"_s);
}

TEST_F(LocaleManagerFiles, ReloadsTheCurrentFile)
{
    ASSERT_TRUE(Write(u"en"_s, QString::fromUtf16(kEnglish)));
    LocaleManager m(Dir());
    ASSERT_EQ(m.GetString("IDC_START"), u"Go"_s);
    ASSERT_TRUE(Write(u"en"_s, u"IDC_START=Again\r\n"_s));
    m.LoadLanguageFile();
    EXPECT_EQ(m.GetString("IDC_START"), u"Again"_s);
    m.LoadLanguageAnsi(QByteArray("en"));
    EXPECT_EQ(m.GetString("IDC_START"), u"Again"_s);
}

TEST_F(LocaleManagerFiles, LongFolderPathWithBlanksAndNonAscii)
{
    // No 260-character limit and no code-page limit on the folder.
    QString folder = Dir();
    while (folder.size() < 400)
        folder += u"/Ordner mit Überlänge – папка"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteLan(folder, u"de"_s, QString::fromUtf16(kGerman)));
    LocaleManager m(folder + u"/"_s);
    EXPECT_EQ(m.GetLanguages(), (LocaleManager::TextMap{{u"de"_s, u"Deutsch"_s}}));
    EXPECT_EQ(m.GetString("IDC_START"), u"Los"_s);
    EXPECT_EQ(m.BuildLanguageFilePath(), folder + u"/en.lan"_s);
}

// Lookups on many threads while the language changes underneath: every text handed out is
// complete and belongs to one of the two languages.
TEST_F(LocaleManagerFiles, LookupsRaceFreeWhileLanguagesLoad)
{
    QString german = u"APP_LANGUAGE=Deutsch\r\n"_s;
    QString english = u"APP_LANGUAGE=English\r\n"_s;
    std::vector<QString> keys;
    for (int i = 0; i < 200; ++i) {
        const QString key = u"KEY_%1"_s.arg(i);
        keys.push_back(key);
        german += key + u"=deutscher Text Nummer "_s + QString::number(i) + u"\r\n"_s;
        english += key + u"=english text number "_s + QString::number(i) + u"\r\n"_s;
    }
    ASSERT_TRUE(Write(u"de"_s, german));
    ASSERT_TRUE(Write(u"en"_s, english));
    LocaleManager m(Dir());

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            for (size_t i = size_t(t); !stop.load(); i = (i + 7) % keys.size()) {
                const QString text = m.GetString(keys[i]);
                if (text != u"deutscher Text Nummer "_s + QString::number(i) &&
                    text != u"english text number "_s + QString::number(i))
                    ++bad;
                ++lookups;
            }
        });
    }
    for (int round = 0; round < 100; ++round)
        m.SetLanguage(round % 2 ? u"English"_s : u"Deutsch"_s);
    stop = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(lookups.load(), 0);
}

TEST(LocaleManagerProgram, OneManagerForEveryThread)
{
    std::vector<LocaleManager*> seen(8, nullptr);
    std::vector<QString> texts(seen.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            seen[t] = LocaleManager::GetInstance();
            texts[t] = seen[t]->GetString("IDC_START");
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], LocaleManager::GetInstance());
        EXPECT_EQ(texts[t], LocaleManager::GetInstance()->GetString("IDC_START"));
    }
}

// The program's own manager finds its files beside the executable whatever the executable is
// called: the test program runs a copy of itself under another name in a fresh folder.
TEST(LocaleManagerProgram, FindsFilesBesideRenamedExecutable)
{
    if (qEnvironmentVariableIsSet("KADREL_LOCALE_PROBE")) {
        const QString line = u"probe:"_s + LocaleManager::GetInstance()->GetString("IDC_START") +
                             u":"_s + ExecutableDir();
        printf("%s\n", line.toUtf8().constData());
        EXPECT_EQ(LocaleManager::GetInstance(), LocaleManager::GetInstance());
        return;
    }
    QTemporaryDir dir(QStringLiteral(KADREL_BINARY_DIR "/locale probe XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString renamed = dir.filePath(u"another name"_s);
    // A hard link is cheap; a copy does when the link is refused. (A symbolic link would not
    // do: the kernel names the executable by its real place.)
    std::error_code ec;
    std::filesystem::create_hard_link(QFile::encodeName(self).toStdString(),
                                      QFile::encodeName(renamed).toStdString(), ec);
    if (ec) {
        ASSERT_TRUE(QFile::copy(self, renamed));
    }
    ASSERT_TRUE(WriteLan(dir.path(), u"de"_s, u"APP_LANGUAGE=Deutsch\r\nIDC_START=Los\r\n"_s));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KADREL_LOCALE_PROBE"_s, u"1"_s);
    child.setProcessEnvironment(env);
    child.start(renamed, {u"--gtest_filter=LocaleManagerProgram.*"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(u"probe:Los:"_s + dir.path() + u"/\n"_s)) << out.toStdString();
}

} // namespace
