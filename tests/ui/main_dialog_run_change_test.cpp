// The main window changed while a run goes on, and what the end of a run leaves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

using D = CLumivexDlg;

class MainDialogRunChangeTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SandboxSettingsFile());
        OptionsTest::SetUp();
        src = dir.filePath(QStringLiteral("src"));
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(src));
        ASSERT_TRUE(QDir().mkpath(out));
    }
    void TearDown() override
    {
        OptionsTest::TearDown();
        LoadBuiltinTexts();
    }

    static BatchRun::Settings Workers(int n)
    {
        BatchRun::Settings s;
        s.workersPerGroup = n;
        s.stopPause = std::chrono::milliseconds(10);
        return s;
    }

    // `count` small pictures named <stem><i>.<suffix> in the source folder.
    QStringList Pictures(int count, const QString& stem, const char* suffix, int size = 8)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage img(size, size, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i % 360, 200, 200));
            const QString path =
                src + u'/' + stem + QString::number(i) + u'.' + QString::fromLatin1(suffix);
            EXPECT_TRUE(img.save(path));
            paths << path;
        }
        return paths;
    }

    template <class T = QWidget> static T* Ctl(const D& d, int id)
    {
        return qobject_cast<T*>(d.Control(id));
    }
    static bool Idle(const D& d)
    {
        return !d.IsBatchThreadAlive() && !d.IsRunning() &&
               Ctl<QAbstractButton>(d, D::IDC_START)->text() == QStringLiteral("Start");
    }

    QTemporaryDir dir;
    QString src;
    QString out;
    ScriptedServices services;
};

// The language flips between German and English again and again while many
// small files convert: each file still goes to the chosen folder in the chosen
// format, none lands beside its source or in the file system's root, none is lost.
TEST_F(MainDialogRunChangeTest, ALanguageFlippedDuringARunMisroutesNoFile)
{
    constexpr int kFiles = 1500;
    const QString stem = QStringLiteral("kadrel_flip_%1_").arg(QCoreApplication::applicationPid());
    const QStringList sources = Pictures(kFiles, stem, "bmp");
    D d(nullptr, Workers(4));
    d.OnDropFiles(sources);
    Ctl<QComboBox>(d, D::IDC_FORMAT)->setCurrentIndex(3);         // PNG
    Ctl<QCheckBox>(d, D::IDC_NOT_RESIZE_SMALL)->setChecked(true); // tiny files stay tiny
    Ctl<QComboBox>(d, D::IDC_DESTINATION)->setEditText(out);
    services.answers = {QMessageBox::No};
    d.OnStart();
    ASSERT_TRUE(d.IsRunning());
    int flips = 0;
    QElapsedTimer clock;
    clock.start();
    while (!Idle(d) && clock.elapsed() < 120000) {
        if (flips % 2 == 0)
            LoadShippedLanguage(QStringLiteral("de"));
        else
            LoadBuiltinTexts();
        d.ApplyLanguage();
        ++flips;
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(Idle(d));
    EXPECT_GT(flips, 10) << "the run ended before the language had changed often";

    QStringList expected;
    for (int i = 0; i < kFiles; ++i)
        expected << stem + QString::number(i) + QStringLiteral(".png");
    expected.sort();
    EXPECT_EQ(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        expected);
    EXPECT_EQ(QDir(src).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              kFiles)
        << "nothing beside the sources";
    const QStringList inRoot = QDir(QStringLiteral("/")).entryList({stem + u'*'}, QDir::Files);
    for (const QString& stray : inRoot)
        QFile::remove(u'/' + stray);
    EXPECT_TRUE(inRoot.isEmpty()) << "outputs written into /";
    // Only the closing question, and it tells of no failure.
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text.count(u'\n'), 1);
}

// Boxes ticked and a width typed while a run goes on stay as they are when the
// run ends normally; Stop puts the members back into the controls.
TEST_F(MainDialogRunChangeTest, TheNormalEndLeavesTheControlsAsTheUserLeftThem)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        D d(nullptr, Workers(2));
        // Names of its own per round: an existing output would stop the run at a prompt.
        d.OnDropFiles(Pictures(stop ? 20 : 4, stop ? QStringLiteral("s") : QStringLiteral("p"),
                               "png", stop ? 800 : 8));
        Ctl<QComboBox>(d, D::IDC_DESTINATION)->setEditText(out);
        services.answers = {QMessageBox::No};
        d.OnStart();
        ASSERT_TRUE(d.IsRunning());
        Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QStringLiteral("640"));
        Ctl<QCheckBox>(d, D::IDC_CHECK_SWITCHWH)->setChecked(true);
        Ctl<QCheckBox>(d, D::IDC_NOT_RESIZE_SMALL)->setChecked(true);
        if (stop)
            d.OnStart();
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_WIDTH)->text(), QStringLiteral("640"));
        // The boxes' members were not taken over: Stop writes them back, the end does not.
        EXPECT_EQ(Ctl<QCheckBox>(d, D::IDC_CHECK_SWITCHWH)->isChecked(), !stop);
        EXPECT_EQ(Ctl<QCheckBox>(d, D::IDC_NOT_RESIZE_SMALL)->isChecked(), !stop);
        services.messages.clear();
    }
}

// A width above the range typed key by key is kept whole by the quiet taking
// over; the range message comes with Start.
TEST_F(MainDialogRunChangeTest, ANumberAboveTheRangeIsKeptUntilStartReportsIt)
{
    D d(nullptr, Workers(2));
    d.OnDropFiles(Pictures(1, QStringLiteral("w"), "png"));
    Ctl<QComboBox>(d, D::IDC_DESTINATION)->setEditText(out);
    auto* width = Ctl<QLineEdit>(d, D::IDC_WIDTH);
    width->clear();
    for (QChar c : QStringLiteral("12000"))
        width->insert(QString(c));
    EXPECT_TRUE(services.messages.empty()) << "typing shows no message";
    EXPECT_EQ(d.m_nWidth, 12000u);
    // A quiet write-back (a language change) and the stored settings keep it.
    d.ApplyLanguage();
    EXPECT_EQ(width->text(), QStringLiteral("12000"));
    d.SaveSettings();
    const D again(nullptr, Workers(2)); // it reads the stored settings
    EXPECT_EQ(Ctl<QLineEdit>(again, D::IDC_WIDTH)->text(), QStringLiteral("12000"));

    d.OnStart();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("Enter an integer between 0 and 10000."));
    EXPECT_FALSE(d.IsRunning());
    EXPECT_EQ(width->text(), QStringLiteral("12000"));
}

// Files that could not be converted are counted in the closing question, in
// the language's words, before the question itself.
TEST_F(MainDialogRunChangeTest, TheClosingQuestionCountsTheFilesThatFailed)
{
    struct Case {
        const char* language; // nullptr: the built-in texts
        QString expected;
    };
    const Case cases[] = {
        {nullptr, QStringLiteral("Finished!\nFiles that could not be converted: 2\n"
                                 "Do you want to open the destination folder?")},
        {"de", QStringLiteral("Fertig!\nDateien, die nicht konvertiert werden konnten: 2\n"
                              "Möchten Sie den Zielordner öffnen?")},
    };
    const QStringList good = Pictures(1, QStringLiteral("good"), "png");
    QStringList files = good;
    for (const char* name : {"bad1.png", "bad2.jpg"}) {
        QFile f(src + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        files << f.fileName();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "built-in");
        if (c.language)
            LoadShippedLanguage(QString::fromLatin1(c.language));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        services.messages.clear();
        D d(nullptr, Workers(2));
        d.OnDropFiles(files);
        ASSERT_EQ(d.FileList().GetPathCount(), 3);
        Ctl<QComboBox>(d, D::IDC_DESTINATION)->setEditText(out);
        services.answers = {QMessageBox::No};
        d.OnStart();
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"good0.jpg"});
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text, c.expected);
        EXPECT_EQ(services.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

} // namespace
