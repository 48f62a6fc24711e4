#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "engine/decode_budget.h"
#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/existing_file_prompt.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/framework/icon_button.h"
#include "ui/framework/wrapping_check_box.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

using D = CLumivexDlg;

BatchRun::Settings TwoWorkers()
{
    BatchRun::Settings s;
    s.workersPerGroup = 2;
    s.stopPause = std::chrono::milliseconds(10);
    return s;
}

// Holds the whole of a budget from a thread of its own, from the moment its
// request is served until it is let go; what asks after it waits behind it.
class BudgetHolder {
public:
    explicit BudgetHolder(DecodeBudget& budget)
        : m_thread([this, &budget] {
              const DecodeBudget::Grant grant = budget.Acquire(budget.Capacity());
              m_granted = true;
              while (!m_release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {}
    ~BudgetHolder()
    {
        m_release = true;
        m_thread.join();
    }
    bool granted() const { return m_granted; }

private:
    std::atomic<bool> m_granted{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

// Waits on this thread without processing its events (a watchdog against hangs).
bool BecomesTrueUnseen(const std::function<bool()>& done)
{
    for (int i = 0; i < 30000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class MainDialogTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SandboxSettingsFile());
        OptionsTest::SetUp();
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // A small picture of its own per name.
    QString Picture(const QString& name, int size = 64)
    {
        QImage img(size, size, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(int(qHash(name) % 360), 200, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }

    template <class T = QWidget> static T* Ctl(const D& d, int id)
    {
        return qobject_cast<T*>(d.Control(id));
    }

    static void SetDestination(D& d, const QString& text)
    {
        Ctl<QComboBox>(d, D::IDC_DESTINATION)->setEditText(text);
    }

    QStringList Outputs() const
    {
        return QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString out;
    ScriptedServices services;
};

TEST_F(MainDialogTest, StartsWithTheTemplatesStateAndDefaults)
{
    D d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Vantorell"));
    EXPECT_FALSE(d.Control(D::IDC_REMOVE_SEL)->isEnabled());
    EXPECT_FALSE(d.Control(D::IDC_REMOVE_ALL)->isEnabled());
    EXPECT_FALSE(d.Control(D::IDC_WATERMARKS)->isEnabled());
    EXPECT_TRUE(d.Control(D::IDC_PROGRESS)->isHidden());
    EXPECT_TRUE(d.Control(D::IDC_STATIC_CHANGES)->isHidden());
    EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_WIDTH)->text(), QStringLiteral("1280"));
    EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_HEIGHT)->text(), QStringLiteral("1024"));
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_WIDTH_UNIT)->currentIndex(), 1);
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_FORMAT)->currentText(),
              QStringLiteral("JPG (*.jpg) JPEG Bitmap"));
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_FORMAT)->count(), 8);
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_DESTINATION)->currentText(), QString());
    EXPECT_EQ(Ctl<QLabel>(d, D::IDC_IMAGE_COUNT)->text(), QStringLiteral("Images count: 0"));
    // Keep-aspect is the one box the language's texts tick.
    for (int id : {D::IDC_CHECK_HEIGHT, D::IDC_CHECK_SWITCHWH, D::IDC_CHECK_SMART_CROP,
                   D::IDC_NOT_RESIZE_SMALL, D::IDC_CHECK_AUTO_ROTATE, D::IDC_CHECK_STRUCTURED,
                   D::IDC_GRAYSCALE, D::IDC_NORMOLIZE})
        EXPECT_FALSE(Ctl<QCheckBox>(d, id)->isChecked()) << id;
    EXPECT_TRUE(Ctl<QCheckBox>(d, D::IDC_CHECK_FIXIMAGE)->isChecked());
    // Every control can be found by a screen reader.
    for (QWidget* w : d.findChildren<QWidget*>()) {
        const int id = ControlId(w);
        if (id > 0 && id != D::IDC_STATIC_CHANGES && id != D::IDC_STATUS) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << id;
        }
    }
}

TEST_F(MainDialogTest, EscapeDoesNotCloseTheWindow)
{
    D d;
    d.show();
    Ctl<QLineEdit>(d, D::IDC_WIDTH)->setFocus();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Ctl<QLineEdit>(d, D::IDC_WIDTH), &esc);
    QApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
}

// Growing the window by dx, dy: each rule moves or stretches its controls; the
// first size puts every control back where the template placed it.
TEST_F(MainDialogTest, ControlsFollowTheWindowsEdges)
{
    D d;
    d.show();
    const QSize first = d.size();
    std::map<int, QRect> before;
    for (QWidget* w : d.findChildren<QWidget*>())
        if (ControlId(w) > 0 && d.Control(ControlId(w)) == w) // not the wait dialog's
            before[ControlId(w)] = w->geometry();
    const int dx = 200, dy = 120;
    d.resize(first + QSize(dx, dy));
    QApplication::processEvents();
    struct Case {
        int id;
        QPoint move;
        QSize grow;
    };
    const Case cases[] = {
        {D::IDC_FILE_LIST, {0, 0}, {dx, dy}},     {D::IDC_VIEW_THUMB, {dx, 0}, {0, 0}},
        {D::IDC_ADD_FILES, {0, dy}, {0, 0}},      {D::IDC_PREVIEW, {0, dy}, {0, 0}},
        {D::IDC_ROTATE_LEFT, {0, dy}, {0, 0}},    {D::IDC_WIDTH, {0, dy}, {0, 0}},
        {D::IDC_FORMAT, {0, dy}, {dx, 0}},        {D::IDC_STATIC_DEST2, {0, dy}, {dx, 0}},
        {D::IDC_STATIC_RESIZE, {0, dy}, {dx, 0}}, {D::IDC_IMAGE_COUNT, {0, dy}, {dx, 0}},
        {D::IDC_DESTINATION, {0, dy}, {dx, 0}},   {D::IDC_START, {dx, dy}, {0, 0}},
        {D::IDC_OPTIONS, {dx, dy}, {0, 0}},       {D::IDC_BROWSE, {dx, dy}, {0, 0}},
        {D::IDC_PROGRESS, {dx, dy}, {0, 0}},      {D::IDC_STATUS, {dx, dy}, {0, 0}},
        {D::IDC_CANVAS, {dx, dy}, {0, 0}},        {D::IDC_WATERMARKS, {dx, dy}, {0, 0}},
    };
    for (const Case& c : cases) {
        const QRect now = d.Control(c.id)->geometry();
        EXPECT_EQ(now.topLeft(), before[c.id].topLeft() + c.move) << c.id;
        EXPECT_EQ(now.size(), before[c.id].size() + c.grow) << c.id;
    }
    d.resize(first);
    QApplication::processEvents();
    for (const auto& [id, rect] : before)
        EXPECT_EQ(d.Control(id)->geometry(), rect) << id;
    // The smallest window the user can drag it to: a client area of the template's width and 292
    // units high, in the dialog font's units, under the menu bar.
    QWidget* client = d.Control(D::IDC_FILE_LIST)->parentWidget();
    d.resize(QSize(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(client->size(), QSize(d.Units().X(557), d.Units().Y(292)));
    EXPECT_EQ(d.size(), d.minimumSize());
}

// The first layout already has the menu bar with its titles: the client area is the template's
// size and the controls at the bottom sit where the template puts them.
TEST_F(MainDialogTest, FirstLayoutTakesTheMenuBarsRealHeight)
{
    D d;
    d.show();
    QApplication::processEvents();
    QWidget* client = d.Control(D::IDC_FILE_LIST)->parentWidget();
    const DialogUnits& u = d.Units();
    EXPECT_EQ(client->size(), QSize(u.X(557), u.Y(310)));
    EXPECT_EQ(client->geometry().bottom(), d.rect().bottom());
    EXPECT_EQ(d.Control(D::IDC_START)->geometry(), u.Rect(490, 291, 56, 14));
    EXPECT_EQ(d.Control(D::IDC_ADD_FILES)->geometry(), u.Rect(6, 126, 83, 14));
    EXPECT_EQ(d.Control(D::IDC_FILE_LIST)->geometry(), u.Rect(5, 7, 524, 114));
}

TEST_F(MainDialogTest, ExitStopsAtTheFirstFieldThatFails)
{
    struct Case {
        const char* width;
        const char* height;
        const char* message;
        int focused;
        uint32_t widthAfter;
    };
    const Case cases[] = {
        {"20000", "1024", "Enter an integer between 0 and 10000.", D::IDC_WIDTH, 20000},
        // The height comes first and stops the exchange; the width was taken as it was typed.
        {"20000", "", "Enter a positive integer.", D::IDC_HEIGHT, 20000},
        {"800", "600", nullptr, 0, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width + std::string(" x ") + c.height);
        services.messages.clear();
        D d;
        d.show();
        Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QString::fromLatin1(c.width));
        Ctl<QLineEdit>(d, D::IDC_HEIGHT)->setText(QString::fromLatin1(c.height));
        EXPECT_TRUE(services.messages.empty()) << "typing shows no message";
        d.MenuAction(D::ID_FILE_EXIT)->trigger();
        EXPECT_EQ(d.m_nWidth, c.widthAfter);
        if (c.message) {
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text, QString::fromLatin1(c.message));
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.focusWidget(), d.Control(c.focused));
        } else {
            EXPECT_TRUE(services.messages.empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_FALSE(d.isVisible());
        }
    }
}

TEST_F(MainDialogTest, CloseBoxClosesWithoutTheExchange)
{
    D d;
    d.show();
    Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QStringLiteral("20000"));
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(MainDialogTest, AddFilesTakesImagesOnlyAndRemoveSelectedTheChosenOnes)
{
    D d;
    QStringList chosen;
    for (int i = 1; i <= 5; ++i)
        chosen << Picture(QStringLiteral("p%1.png").arg(i));
    chosen.insert(2, dir.filePath(QStringLiteral("notes.txt")));
    services.files.push_back(chosen);
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_ADD_FILES))->click();
    ASSERT_EQ(services.filters.size(), 1u);
    EXPECT_TRUE(services.filters[0].startsWith(QStringLiteral("Common Graphic Files")));
    ASSERT_EQ(d.FileList().GetPathCount(), 5);
    EXPECT_EQ(Ctl<QLabel>(d, D::IDC_IMAGE_COUNT)->text(), QStringLiteral("Images count: 5"));
    // The first file is previewed, and the watermarks can be set on it.
    EXPECT_EQ(d.m_strPreviewPath, chosen[0]);
    EXPECT_TRUE(d.Control(D::IDC_WATERMARKS)->isEnabled());
    EXPECT_TRUE(d.Control(D::IDC_REMOVE_ALL)->isEnabled());

    d.FileList().SelectItem(0, false);
    d.FileList().SelectItem(1, true);
    d.FileList().SelectItem(2, true);
    EXPECT_TRUE(d.Control(D::IDC_REMOVE_SEL)->isEnabled());
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_REMOVE_SEL))->click();
    ASSERT_EQ(d.FileList().GetPathCount(), 3);
    EXPECT_EQ(d.FileList().GetPathAt(0), chosen[0]);
    EXPECT_EQ(d.FileList().GetPathAt(1), chosen[4]);
    EXPECT_EQ(d.FileList().GetPathAt(2), chosen[5]);
    EXPECT_EQ(Ctl<QLabel>(d, D::IDC_IMAGE_COUNT)->text(), QStringLiteral("Images count: 3"));

    qobject_cast<QAbstractButton*>(d.Control(D::IDC_REMOVE_ALL))->click();
    EXPECT_EQ(d.FileList().GetPathCount(), 0);
    EXPECT_FALSE(d.Control(D::IDC_REMOVE_ALL)->isEnabled());
    EXPECT_EQ(Ctl<QLabel>(d, D::IDC_IMAGE_COUNT)->text(), QStringLiteral("Images count: 0"));
}

TEST_F(MainDialogTest, DropAddsImagesButScansNoFolder)
{
    D d;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString inside = QDir(folder).filePath(QStringLiteral("x.png"));
    ASSERT_TRUE(QFile::copy(Picture(QStringLiteral("x.png")), inside));
    d.OnDropFiles({folder, Picture(QStringLiteral("a.png"))});
    ASSERT_EQ(d.FileList().GetPathCount(), 1);
    EXPECT_EQ(d.FileList().GetPathAt(0), dir.filePath(QStringLiteral("a.png")));
}

// Files selected while the preview's load waits (here for the decode budget):
// the window goes on, and the last file selected is the one shown, its
// resolution the one taken for the options still at their defaults.
TEST_F(MainDialogTest, ThePreviewShowsTheLastFileSelectedWhileALoadWaits)
{
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nDpiX = theOptions.m_nDpiY = 100;
    }
    // Sizes and resolutions of their own (pixels per metre that give whole dots per inch).
    const auto picture = [&](const QString& name, int size, int dotsPerMetre) {
        QImage img(size, size, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.setDotsPerMeterX(dotsPerMetre);
        img.setDotsPerMeterY(dotsPerMetre);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    };
    const QStringList files = {picture("a.png", 40, 5000), picture("b.png", 50, 10000),
                               picture("c.png", 60, 20000)};
    D d;
    d.show();
    DecodeBudget& budget = DecodeBudget::Process();
    auto held = std::make_unique<BudgetHolder>(budget);
    ASSERT_TRUE(BecomesTrueUnseen([&] { return held->granted(); }));
    d.OnDropFiles(files);
    ASSERT_EQ(d.FileList().GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        d.FileList().SelectItem(i - 1, false);
        d.FileList().SelectItem(i, true);
        EXPECT_EQ(d.m_strPreviewPath, files[i]);
    }
    // The window's events go on while the load waits.
    ASSERT_TRUE(EventsGoOn());
    EXPECT_TRUE(d.Preview().IsLoading());
    EXPECT_FALSE(d.Preview().HasDecodedImage());

    held.reset();
    ASSERT_TRUE(PreviewLoaded(d.Preview()));
    EXPECT_TRUE(d.Preview().HasDecodedImage());
    EXPECT_EQ(d.Preview().m_nImageWidth, 60u);
    EXPECT_EQ(SnapshotOptions().m_nDpiX, 508);
    EXPECT_EQ(SnapshotOptions().m_nDpiY, 508);
}

TEST_F(MainDialogTest, SettingsComeBackAtTheNextStart)
{
    {
        D d;
        Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QStringLiteral("800"));
        Ctl<QComboBox>(d, D::IDC_HEIGHT_UNIT)->setCurrentIndex(0);
        Ctl<QComboBox>(d, D::IDC_FORMAT)->setCurrentIndex(3);
        SetDestination(d, out);
        d.OnExit();
    }
    {
        D d;
        EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_WIDTH)->text(), QStringLiteral("800"));
        EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_HEIGHT_UNIT)->currentIndex(), 0);
        EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_WIDTH_UNIT)->currentIndex(), 1);
        EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_FORMAT)->currentIndex(), 3);
        EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_DESTINATION)->currentText(), out);
        // Choosing the unit the list already shows does nothing.
        d.m_nHeight = 77;
        d.OnSelchangeHeightUnit();
        EXPECT_EQ(d.m_nHeight, 77u);
        // "Overwrite original files" is never stored: the folder stays.
        SetDestination(d, QStringLiteral("Overwrite original files"));
        d.close();
    }
    D d;
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_DESTINATION)->currentText(), out);
}

// A destination of any length comes back whole at the next start: no
// 260-character cut, in the store or on the way into the box.
TEST_F(MainDialogTest, ALongDestinationComesBackWhole)
{
    const QString destination = out + QStringLiteral("/a folder with a long name").repeated(16);
    ASSERT_GT(destination.size(), 400);
    {
        D d;
        SetDestination(d, destination);
        d.OnExit();
    }
    D d;
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_DESTINATION)->currentText(), destination);
}

TEST_F(MainDialogTest, UnitChangeConvertsAndEnablesDependingControls)
{
    D d;
    auto* widthUnit = Ctl<QComboBox>(d, D::IDC_WIDTH_UNIT);
    // No image previewed: the conversion works from 1280 x 1024.
    Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QStringLiteral("640"));
    Ctl<QCheckBox>(d, D::IDC_CHECK_SMART_CROP)->setChecked(true);
    widthUnit->setCurrentIndex(0);
    d.OnSelchangeWidthUnit();
    EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_WIDTH)->text(), QStringLiteral("50"));
    EXPECT_FALSE(Ctl<QCheckBox>(d, D::IDC_CHECK_SMART_CROP)->isChecked());
    EXPECT_FALSE(d.Control(D::IDC_CHECK_SMART_CROP)->isEnabled());
    EXPECT_FALSE(d.Control(D::IDC_NOT_RESIZE_SMALL)->isEnabled());
    widthUnit->setCurrentIndex(1);
    d.OnSelchangeWidthUnit();
    EXPECT_EQ(Ctl<QLineEdit>(d, D::IDC_WIDTH)->text(), QStringLiteral("640"));
    EXPECT_TRUE(d.Control(D::IDC_CHECK_SMART_CROP)->isEnabled());
    // Smart cropping unticks keep-aspect and disables it, height priority and the canvas.
    Ctl<QCheckBox>(d, D::IDC_CHECK_SMART_CROP)->click();
    EXPECT_FALSE(Ctl<QCheckBox>(d, D::IDC_CHECK_FIXIMAGE)->isChecked());
    for (int id : {D::IDC_CHECK_FIXIMAGE, D::IDC_CHECK_HEIGHT, D::IDC_CANVAS})
        EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
}

TEST_F(MainDialogTest, QuarterTurnsCycleAndAutoRotateLocksThem)
{
    D d;
    for (int expected : {90, 180, -90, 0}) {
        qobject_cast<QAbstractButton*>(d.Control(D::IDC_ROTATE_RIGHT))->click();
        EXPECT_EQ(SnapshotOptions().m_nRotation, expected);
    }
    for (int expected : {-90, -180, 90, 0}) {
        qobject_cast<QAbstractButton*>(d.Control(D::IDC_ROTATE_LEFT))->click();
        EXPECT_EQ(SnapshotOptions().m_nRotation, expected);
    }
    Ctl<QCheckBox>(d, D::IDC_CHECK_AUTO_ROTATE)->click();
    EXPECT_TRUE(SnapshotOptions().m_bAutoRotate);
    for (int id :
         {D::IDC_ROTATE_RIGHT, D::IDC_ROTATE_LEFT, D::IDC_MIRROR, D::IDC_FLIP, D::IDC_ROTATE_ANGLE})
        EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
    Ctl<QCheckBox>(d, D::IDC_CHECK_AUTO_ROTATE)->click();
    EXPECT_TRUE(d.Control(D::IDC_FLIP)->isEnabled());
}

// --- runs through the real window ---

class MainDialogRunTest : public MainDialogTest {
protected:
    // Answers each existing-file prompt that opens by clicking the button of the next decision.
    void AnswerPrompts(std::deque<int> decisions)
    {
        pending = std::move(decisions);
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            auto* prompt = qobject_cast<CFileExistDlg*>(QApplication::activeModalWidget());
            if (!prompt || !prompt->isVisible() || pending.empty())
                return;
            static const int buttons[] = {1, 1072, 1074, 1075, 2, 1073};
            ++prompts;
            const int id = buttons[pending.front()];
            pending.pop_front();
            if (auto* b = prompt->findChild<QAbstractButton*>(QString::number(id)))
                b->click();
        });
        answerer.start();
    }
    static bool Idle(const D& d)
    {
        return !d.IsBatchThreadAlive() && !d.IsRunning() &&
               qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->text() ==
                   QStringLiteral("Start");
    }

    QTimer answerer;
    std::deque<int> pending;
    int prompts = 0;
};

TEST_F(MainDialogRunTest, StartConvertsTheListAndAsksAtTheEnd)
{
    D d(nullptr, TwoWorkers());
    d.show();
    d.OnDropFiles({Picture("a.png"), Picture("b.png"), Picture("c.png")});
    // No destination yet.
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->click();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("Please select destination folder!"));
    EXPECT_EQ(services.messages[0].caption, QStringLiteral("Waring"));
    // A file of that name is no folder either.
    SetDestination(d, Picture("file.png"));
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->click();
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[1].text, QStringLiteral("Please select destination folder!"));

    SetDestination(d, out);
    services.answers = {QMessageBox::No};
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->click();
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->text(),
              QStringLiteral("Stop"));
    EXPECT_FALSE(d.Control(D::IDC_PROGRESS)->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_EQ(Outputs(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    ASSERT_EQ(services.messages.size(), 3u);
    EXPECT_EQ(services.messages[2].text,
              QStringLiteral("Finished!\nDo you want to open the destination folder?"));
    EXPECT_EQ(services.messages[2].caption, QStringLiteral("Finished!"));
    EXPECT_TRUE(d.Control(D::IDC_PROGRESS)->isHidden());
    EXPECT_EQ(Ctl<QLabel>(d, D::IDC_STATUS)->text(), QString());
    // Start stored the settings.
    EXPECT_TRUE(QFile::exists(SandboxSettingsFile()));
}

// A destination typed empty after a folder was chosen is none: the window says
// so and writes nothing, neither in the root nor beside the sources.
TEST_F(MainDialogRunTest, ADestinationClearedAgainStartsNothing)
{
    D d(nullptr, TwoWorkers());
    d.show();
    d.OnDropFiles({Picture("a.png")});
    ASSERT_FALSE(Ctl<QCheckBox>(d, D::IDC_CHECK_STRUCTURED)->isChecked());
    SetDestination(d, out);
    SetDestination(d, QString());
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->click();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("Please select destination folder!"));
    EXPECT_FALSE(d.IsRunning());
    EXPECT_FALSE(d.IsBatchThreadAlive());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/a.jpg")));
    EXPECT_FALSE(QFile::exists(QFileInfo(Picture("a.png")).path() + QStringLiteral("/a.jpg")));
}

TEST_F(MainDialogRunTest, ARejectedValueStartsNothing)
{
    D d(nullptr, TwoWorkers());
    d.show();
    d.OnDropFiles({Picture("a.png")});
    SetDestination(d, out);
    Ctl<QLineEdit>(d, D::IDC_WIDTH)->setText(QStringLiteral("20000"));
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->click();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("Enter an integer between 0 and 10000."));
    EXPECT_FALSE(d.IsRunning());
    EXPECT_TRUE(Outputs().isEmpty());
}

TEST_F(MainDialogRunTest, ExistingFilesFollowTheAnswer)
{
    struct Case {
        int decision;
        int prompts;
        QStringList outputs;
        int replaced; // existing files holding a picture afterwards
    };
    const Case cases[] = {
        {0, 3, {"a.jpg", "b.jpg", "c.jpg"}, 3},
        {1, 1, {"a.jpg", "b.jpg", "c.jpg"}, 3},
        {2, 3, {"a.jpg", "a_new(1).jpg", "b.jpg", "b_new(1).jpg", "c.jpg", "c_new(1).jpg"}, 0},
        {3, 1, {"a.jpg", "a_new(1).jpg", "b.jpg", "b_new(1).jpg", "c.jpg", "c_new(1).jpg"}, 0},
        {4, 3, {"a.jpg", "b.jpg", "c.jpg"}, 0},
        {5, 1, {"a.jpg", "b.jpg", "c.jpg"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decision);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            QFile f(QDir(out).filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        BatchRun::Settings one = TwoWorkers();
        one.workersPerGroup = 1;
        D d(nullptr, one);
        d.show();
        d.OnDropFiles({Picture("a.png"), Picture("b.png"), Picture("c.png")});
        SetDestination(d, out);
        prompts = 0;
        AnswerPrompts(std::deque<int>(6, c.decision));
        services.answers = {QMessageBox::No};
        d.OnStart();
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        answerer.stop();
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(Outputs(), c.outputs);
        int replaced = 0;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            replaced += QFileInfo(QDir(out).filePath(QString::fromLatin1(name))).size() > 3;
        EXPECT_EQ(replaced, c.replaced);
    }
}

TEST_F(MainDialogRunTest, StopEndsTheRunWithoutTheQuestion)
{
    D d(nullptr, TwoWorkers());
    d.show();
    QStringList files;
    for (int i = 0; i < 30; ++i)
        files << Picture(QStringLiteral("big%1.png").arg(i), 1200);
    d.OnDropFiles(files);
    SetDestination(d, out);
    d.OnStart();
    ASSERT_TRUE(d.IsRunning());
    d.OnStart(); // Stop
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.Control(D::IDC_START))->text(),
              QStringLiteral("Start"));
    EXPECT_TRUE(d.Control(D::IDC_PROGRESS)->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return !d.IsBatchThreadAlive(); }));
    EXPECT_TRUE(services.messages.empty()) << "no closing question after Stop";
    EXPECT_LT(Outputs().size(), 30);
    // The next Start runs again from the first file.
    services.answers = {QMessageBox::No};
    AnswerPrompts(std::deque<int>(1, 1));
    d.OnStart();
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_EQ(Outputs().size(), 30);
}

// A group's line that the batch thread sent before Stop and that arrives after
// it: Stop has emptied the status line, and nothing of the stopped run writes
// it again.
TEST_F(MainDialogRunTest, NothingOfAStoppedRunReachesTheStatusLine)
{
    DecodeBudget budget(64 << 20);
    BatchRun::Settings one = TwoWorkers();
    one.workersPerGroup = 1;
    one.budget = &budget;
    D d(nullptr, one);
    d.show();
    d.OnDropFiles({Picture("a.png"), Picture("b.png"), Picture("c.png")});
    SetDestination(d, out);
    const QLabel* status = Ctl<QLabel>(d, D::IDC_STATUS);
    const auto settle = [&] {
        // Everything posted to the window before the marker has arrived when it has.
        bool arrived = false;
        QMetaObject::invokeMethod(
            &d, [&] { arrived = true; }, Qt::QueuedConnection);
        return WaitUntil([&] { return arrived; });
    };

    // The first file waits behind a holder of the whole budget, and a second
    // holder asks after it: the first file goes through, the second waits.
    auto first = std::make_unique<BudgetHolder>(budget);
    ASSERT_TRUE(BecomesTrueUnseen([&] { return first->granted(); }));
    d.OnStart();
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(status->text(), "0 / 3 - " + QString(dir.filePath("a.png")).right(70));
    auto second = std::make_unique<BudgetHolder>(budget);
    ASSERT_TRUE(BecomesTrueUnseen([&] { return budget.Waiting() == 2; }));
    first.reset();
    // The second group's line is sent before its file asks for the budget.
    ASSERT_TRUE(BecomesTrueUnseen([&] { return second->granted() && budget.Waiting() == 1; }));
    EXPECT_EQ(status->text(), "0 / 3 - " + QString(dir.filePath("a.png")).right(70));

    d.OnStart(); // Stop, with that line still on its way
    EXPECT_EQ(status->text(), QString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(status->text(), QString());
    EXPECT_TRUE(d.Control(D::IDC_PROGRESS)->isHidden());
    EXPECT_EQ(Ctl<QAbstractButton>(d, D::IDC_START)->text(), QStringLiteral("Start"));
    // The stopped run finishes its group, and its end writes nothing either.
    second.reset();
    ASSERT_TRUE(WaitUntil([&] { return !d.IsBatchThreadAlive(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(status->text(), QString());
    EXPECT_EQ(Outputs(), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(services.messages.empty());
}

// Closing the window while a prompt waits: the prompt is answered Skip, the run
// stops after its group, and no temporary file is left.
TEST_F(MainDialogRunTest, ClosingDuringARunWithAPromptOpen)
{
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QFile f(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    auto d = std::make_unique<D>(nullptr, TwoWorkers());
    d->show();
    QStringList files = {Picture("a.png"), Picture("b.png")};
    for (int i = 0; i < 10; ++i)
        files << Picture(QStringLiteral("more%1.png").arg(i), 600);
    d->OnDropFiles(files);
    SetDestination(*d, out);
    bool closed = false;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!closed && qobject_cast<CFileExistDlg*>(QApplication::activeModalWidget())) {
            closed = true;
            d->close();
        }
    });
    closer.start();
    d->OnStart();
    ASSERT_TRUE(WaitUntil([&] { return closed && !d->isVisible(); }));
    EXPECT_FALSE(d->IsBatchThreadAlive());
    EXPECT_TRUE(services.messages.empty());
    d.reset();
    for (const QString& f : Outputs())
        EXPECT_TRUE(f.endsWith(QStringLiteral(".jpg")) && !f.startsWith(u'.')) << f.toStdString();
    // Both existing files were skipped.
    EXPECT_EQ(QFileInfo(QDir(out).filePath("a.jpg")).size(), 3);
    EXPECT_EQ(QFileInfo(QDir(out).filePath("b.jpg")).size(), 3);
}

// Exit or the close box during a run: the window leaves the screen at once and
// takes no more input, while the group in progress finishes its files; nothing
// after that group is converted, and no question is asked.
TEST_F(MainDialogRunTest, ClosingDuringARunHidesTheWindowAndFinishesTheGroup)
{
    const struct {
        const char* name;
        void (*close)(D& d);
    } cases[] = {
        {"Exit", [](D& d) { d.OnExit(); }},
        {"the close box", [](D& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // The group's two workers wait for room until the test lets them go.
        DecodeBudget budget(1);
        std::optional<DecodeBudget::Grant> held = budget.Acquire(1);
        BatchRun::Settings settings = TwoWorkers();
        settings.budget = &budget;
        auto d = std::make_unique<D>(nullptr, settings);
        d->show();
        QStringList files;
        for (int i = 0; i < 6; ++i)
            files << Picture(QStringLiteral("big%1.png").arg(i), 300);
        d->OnDropFiles(files);
        SetDestination(*d, out);
        d->OnStart();
        ASSERT_TRUE(d->IsRunning());
        ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 2; }));
        bool hidden = false;
        QStringList writtenMeanwhile;
        // Any dialog that opens (Options would) is counted and dismissed.
        int opened = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                modal && modal != d.get()) {
                ++opened;
                modal->reject();
            }
        });
        watch.start(5);
        QTimer::singleShot(0, d.get(), [&] {
            // Inside the close, while it waits for the group: a click on Options.
            hidden = !d->isVisible();
            QWidget* options = d->Control(D::IDC_OPTIONS);
            const QPointF at(options->width() / 2.0, options->height() / 2.0);
            for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    options, new QMouseEvent(type, at, options->mapToGlobal(at), Qt::LeftButton,
                                             type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                              : Qt::NoButton,
                                             Qt::NoModifier));
            writtenMeanwhile = Outputs();
            held.reset(); // the group goes on
        });
        c.close(*d);
        // The click, held back during the close, is not taken afterwards either.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watch.stop();
        EXPECT_TRUE(hidden);
        EXPECT_EQ(opened, 0);
        EXPECT_TRUE(writtenMeanwhile.isEmpty());
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->IsBatchThreadAlive());
        d.reset();
        EXPECT_TRUE(services.messages.empty());
        EXPECT_EQ(Outputs(), (QStringList{"big0.jpg", "big1.jpg"}));
    }
}

// The closing question's Yes opens the destination folder, but never the
// "Overwrite original files" entry, which names no folder.
TEST_F(MainDialogRunTest, YesOpensTheFolderButNotTheOverwriteEntry)
{
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        D d(nullptr, TwoWorkers());
        QStringList opened;
        d.m_shellOpen = [&opened](const QString& target) { opened << target; };
        const QString source = Picture(overwrite ? "x.bmp" : "y.png");
        d.OnDropFiles({source});
        SetDestination(d, overwrite ? QStringLiteral("Overwrite original files") : out);
        services.answers = {QMessageBox::Yes};
        d.OnStart();
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        EXPECT_EQ(opened, overwrite ? QStringList() : QStringList{out});
    }
}

// Another language relabels the window but keeps what the user chose: a run
// may be converting with those choices.
TEST_F(MainDialogTest, ALanguageChangeKeepsTheChoices)
{
    D d;
    Ctl<QComboBox>(d, D::IDC_FORMAT)->setCurrentIndex(3);
    Ctl<QComboBox>(d, D::IDC_WIDTH_UNIT)->setCurrentIndex(0);
    Ctl<QCheckBox>(d, D::IDC_CHECK_FIXIMAGE)->setChecked(false);
    Ctl<QCheckBox>(d, D::IDC_CHECK_SWITCHWH)->setChecked(true);
    SetDestination(d, QStringLiteral("Overwrite original files"));
    LoadShippedLanguage(QStringLiteral("de"));
    d.ApplyLanguage();
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d.Control(D::IDC_ADD_DIR))->text(),
              LocaleManager::GetInstance()->GetString("IDC_ADD_DIR"));
    EXPECT_EQ(d.MenuAction(D::ID_FILE_EXIT)->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_FORMAT)->currentIndex(), 3);
    EXPECT_TRUE(Ctl<QComboBox>(d, D::IDC_FORMAT)->currentText().startsWith(QStringLiteral("PNG")));
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_WIDTH_UNIT)->currentIndex(), 0);
    EXPECT_FALSE(Ctl<QCheckBox>(d, D::IDC_CHECK_FIXIMAGE)->isChecked());
    EXPECT_TRUE(Ctl<QCheckBox>(d, D::IDC_CHECK_SWITCHWH)->isChecked());
    // Qt's own dialogs speak the language too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // The overwrite entry stays chosen, in the new language's words.
    EXPECT_EQ(Ctl<QComboBox>(d, D::IDC_DESTINATION)->currentText(),
              QStringLiteral("Originaldateien überschreiben"));
    LoadBuiltinTexts();
    d.ApplyLanguage();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

// Every caption of the window fits its control.
void ExpectCaptionsFit(const D& d)
{
    for (QWidget* w : d.findChildren<QWidget*>()) {
        const int id = ControlId(w);
        if (id <= 0 || id == D::IDC_STATIC_CHANGES)
            continue;
        QString text;
        int room = w->width();
        if (auto* wrapping = qobject_cast<WrappingCheckBox*>(w)) {
            // Its caption may take as many lines as its height holds.
            const QRect caption = wrapping->CaptionRect();
            const QRect needed = w->fontMetrics().boundingRect(caption, Qt::TextWordWrap,
                                                               StripMnemonic(wrapping->text()));
            EXPECT_LE(needed.height(), caption.height()) << id;
            EXPECT_LE(needed.width(), caption.width()) << id;
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The entry shown in the closed box.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            text = combo->isEditable() ? QString() : combo->currentText();
            room =
                w->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w)
                    .width();
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = StripMnemonic(box->text());
            room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                    w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (auto* b = qobject_cast<IconButton*>(w)) {
            text = StripMnemonic(b->text());
            // The caption follows the icon, with a gap, and keeps off the right edge.
            room -= b->icon().isNull() ? 8 : b->IconOffset().x() + b->iconSize().width() + 4 + 3;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            room -= 16;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        if (text.isEmpty())
            continue;
        const int need = w->fontMetrics().horizontalAdvance(text);
        EXPECT_LE(need, room) << id << " \"" << text.toStdString() << "\"";
    }
}

// The controls that overlap each other, with the part they share.
std::map<std::pair<int, int>, QRect> Overlaps(const D& d)
{
    std::vector<QWidget*> shown;
    for (QWidget* w : d.Control(D::IDC_FILE_LIST)
                          ->parentWidget()
                          ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (ControlId(w) > 0 && w->isVisible())
            shown.push_back(w);
    std::map<std::pair<int, int>, QRect> shared;
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const QRect both = shown[i]->geometry() & shown[j]->geometry();
            if (!both.isEmpty())
                shared[{ControlId(shown[i]), ControlId(shown[j])}] = both;
        }
    return shared;
}

// In each shipped language every caption fits its control at the window's first size and at the
// smallest the user can drag it to, and there no control runs further into another than the
// template lets it at the first size (a group box holds its controls).
TEST_F(MainDialogTest, CaptionsFitAndControlsKeepApartDownToTheMinimumInEveryLanguage)
{
    for (const char* language : {"en", "de", "ru"}) {
        SCOPED_TRACE(language);
        LoadShippedLanguage(QString::fromLatin1(language));
        D d;
        d.show();
        QApplication::processEvents();
        {
            SCOPED_TRACE("first size");
            ExpectCaptionsFit(d);
        }
        const auto first = Overlaps(d);
        d.resize(d.minimumSize());
        QApplication::processEvents();
        SCOPED_TRACE("minimum size");
        ASSERT_LT(d.Control(D::IDC_FILE_LIST)->height(), d.Units().Y(114));
        ExpectCaptionsFit(d);
        for (const auto& [pair, both] : Overlaps(d)) {
            const auto was = first.find(pair);
            EXPECT_TRUE(was != first.end() && both.width() <= was->second.width() &&
                        both.height() <= was->second.height())
                << pair.first << " runs into " << pair.second;
        }
    }
    LoadBuiltinTexts();
}

} // namespace

// Alt with a letter reaches one thing only: the window's menus and controls share the letters,
// and each menu's entries share theirs.
TEST_F(MainDialogTest, AccessKeysAreUniqueInEveryLanguage)
{
    const auto expectUnique = [](const QStringList& texts, const char* where) {
        QMap<int, QString> seen;
        for (const QString& text : texts) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty())
                continue;
            EXPECT_FALSE(seen.contains(key[0].toCombined()))
                << where << ": " << text.toStdString() << " and "
                << seen.value(key[0].toCombined()).toStdString();
            seen.insert(key[0].toCombined(), text);
        }
    };
    for (const char* language : {"en", "de", "ru"}) {
        SCOPED_TRACE(language);
        LoadShippedLanguage(QString::fromLatin1(language));
        D d;
        QStringList window;
        auto* bar = d.findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* menu : bar->actions()) {
            window << menu->text();
            if (!menu->menu())
                continue;
            QStringList entries;
            for (QAction* entry : menu->menu()->actions())
                entries << entry->text();
            expectUnique(entries, "menu");
        }
        for (auto* button : d.findChildren<QAbstractButton*>())
            window << button->text();
        for (auto* box : d.findChildren<QGroupBox*>())
            window << box->title();
        for (auto* label : d.findChildren<QLabel*>()) {
            if (label->buddy())
                window << label->text();
        }
        expectUnique(window, "window");
    }
    LoadBuiltinTexts();
}
