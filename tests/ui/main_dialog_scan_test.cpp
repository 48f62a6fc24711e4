// Folders into the main window's list: Add Folder, the scans and their wait
// dialog, and paths as a second start hands them over.
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/thread_start.h"
#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/intake/wait_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

using D = CLumivexDlg;

QStringList ListedPaths(const D& d)
{
    QStringList paths;
    for (int i = 0; i < d.FileList().GetItemCount(); ++i)
        paths << d.FileList().GetPathAt(i);
    return paths;
}

class MainDialogScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SandboxSettingsFile());
        LoadBuiltinTexts();
    }

    // Empty files (folders end with "/") under `root`; returns their paths.
    static QStringList Make(const QString& root, const QStringList& relative)
    {
        QStringList made;
        EXPECT_TRUE(QDir().mkpath(root));
        for (const QString& r : relative) {
            if (r.endsWith(u'/')) {
                EXPECT_TRUE(QDir(root).mkpath(r));
                continue;
            }
            QFile f(root + u'/' + r);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << r.toStdString();
            made << f.fileName();
        }
        return made;
    }
    // `count` images in folders of 100 under `root`, in the order a scan finds them.
    static QStringList MakeTree(const QString& root, int count)
    {
        QStringList relative;
        for (int i = 0; i < count; ++i) {
            if (i % 100 == 0)
                relative << QStringLiteral("d%1/").arg(i / 100, 3, 10, QChar(u'0'));
            relative << QStringLiteral("d%1/i%2.jpg")
                            .arg(i / 100, 3, 10, QChar(u'0'))
                            .arg(i, 5, 10, QChar(u'0'));
        }
        return Make(root, relative);
    }
    static bool Idle(const D& d) { return d.RunningScanCount() == 0; }

    QTemporaryDir dir;
};

TEST_F(MainDialogScanTest, AddFolderScansWithOrWithoutSubFoldersAndKeepsTheChoice)
{
    const QString root = dir.filePath("photos");
    Make(root, {"b.jpg", "a.png", "notes.txt", "sub/", "sub/c.gif", "sub/deep/", "sub/deep/d.bmp",
                "z.tif"});
    const QString top = root + u'/';
    const struct {
        const char* name;
        QString folder; // what the browser answers; empty: cancelled
        bool box;
        int recurseBefore;
        QStringList listed;
        int recurseAfter;
    } cases[] = {
        {"without sub-folders", root, false, 1, {top + "a.png", top + "b.jpg", top + "z.tif"}, 0},
        {"with sub-folders",
         root,
         true,
         0,
         {top + "a.png", top + "b.jpg", top + "sub/c.gif", top + "sub/deep/d.bmp", top + "z.tif"},
         1},
        {"browser cancelled", QString(), true, 1, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServices services;
        services.folder = c.folder;
        services.recurseAnswer = c.box;
        D d;
        d.show();
        d.m_bRecurse = c.recurseBefore;
        qobject_cast<QPushButton*>(d.Control(D::IDC_ADD_DIR))->click();
        EXPECT_EQ(d.WaitDialog()->isVisible(), !c.folder.isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        EXPECT_EQ(ListedPaths(d), c.listed);
        EXPECT_EQ(d.m_bRecurse, c.recurseAfter);
        EXPECT_FALSE(d.WaitDialog()->isVisible());
        if (!c.folder.isEmpty()) {
            EXPECT_EQ(d.m_strScanFolder, top);
        }
        // The count is right at the end.
        EXPECT_EQ(qobject_cast<QLabel*>(d.Control(D::IDC_IMAGE_COUNT))->text(),
                  QStringLiteral("Images count: %1").arg(c.listed.size()));
    }
}

TEST_F(MainDialogScanTest, CancelStopsTheScanAndKeepsWhatWasAdded)
{
    const QStringList tree = MakeTree(dir.path(), 20000);
    D d;
    d.show();
    d.m_bRecurse = 1;
    d.StartFolderScan(dir.path());
    ASSERT_TRUE(WaitUntil([&] { return d.FileList().GetItemCount() > 0; }));
    d.WaitDialog()->CancelButton()->click();
    const QStringList atCancel = ListedPaths(d);
    EXPECT_FALSE(d.WaitDialog()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    QApplication::processEvents();
    // What was in the list stays, followed by what the walk had found but not
    // yet handed over, in the scan's order; the walk stops there.
    const QStringList after = ListedPaths(d);
    EXPECT_EQ(after.mid(0, atCancel.size()), atCancel);
    EXPECT_LT(after.size(), tree.size());
    EXPECT_EQ(after, tree.mid(0, after.size()));
}

// A walk held up after a file (a large or slow folder further on): that file is
// in the list soon all the same, and Cancel keeps every file found before it.
TEST_F(MainDialogScanTest, AFoundFileIsListedWhileTheWalkIsHeldUpAndCancelKeepsIt)
{
    const QStringList files = Make(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    std::mutex lock;
    std::condition_variable changed;
    int found = 0;
    int holdAt = 2; // the walk waits after this many files until it changes
    D d;
    d.show();
    d.m_scanFound = [&](const QString&) {
        std::unique_lock guard(lock);
        ++found;
        changed.notify_all();
        changed.wait(guard, [&] { return found != holdAt; });
    };
    const auto holdNext = [&](int at) {
        {
            std::lock_guard guard(lock);
            holdAt = at;
        }
        changed.notify_all();
    };
    d.StartFolderScan(dir.path());
    // Nothing follows the second file for now; it must not wait for one.
    EXPECT_TRUE(WaitUntil([&] { return d.FileList().GetItemCount() == 2; }, 2));
    EXPECT_EQ(ListedPaths(d), files.mid(0, 2));

    holdNext(3);
    {
        // Without the event loop: the third file has not reached the list.
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return found == 3; });
    }
    d.WaitDialog()->CancelButton()->click();
    holdNext(0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    QApplication::processEvents();
    EXPECT_EQ(ListedPaths(d), files.mid(0, 3));
}

TEST_F(MainDialogScanTest, TwoScansAtOnceEachRunToTheirEnd)
{
    const QString big = dir.filePath("big"), small = dir.filePath("small");
    const QStringList bigFiles = MakeTree(big, 3000);
    const QStringList smallFiles = Make(small, {"one.jpg", "two.png"});
    D d;
    d.show();
    d.m_bRecurse = 1;
    d.StartFolderScan(big);
    d.StartFolderScan(small);
    EXPECT_EQ(d.m_strScanFolder, small);
    // When the first of the two has ended the other still runs, with the wait dialog.
    ASSERT_TRUE(WaitUntil([&] { return d.RunningScanCount() < 2; }));
    if (d.RunningScanCount() == 1) {
        EXPECT_TRUE(d.WaitDialog()->isVisible());
    }
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_FALSE(d.WaitDialog()->isVisible());
    // Neither was cut short; each kept its own order.
    const QStringList listed = ListedPaths(d);
    ASSERT_EQ(listed.size(), bigFiles.size() + smallFiles.size());
    QStringList fromBig, fromSmall;
    for (const QString& p : listed)
        (p.startsWith(big + u'/') ? fromBig : fromSmall) << p;
    EXPECT_EQ(fromBig, bigFiles);
    EXPECT_EQ(fromSmall, smallFiles);
}

TEST_F(MainDialogScanTest, HandedOverPathsAFolderIsScannedAndAFileIsPreviewed)
{
    const QString folder = dir.filePath("my pictures");
    Make(folder, {"a b.jpg", "inner/", "inner/c.jpg"});
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString file = dir.filePath("shot one.png");
    ASSERT_TRUE(image.save(file));

    D d;
    d.OnOpenPathMessage(QString()); // a client that wrote nothing
    d.OnOpenPathMessage(QStringLiteral("\"") + dir.filePath("notes.txt") + u'"');
    EXPECT_EQ(d.FileList().GetItemCount(), 0);
    EXPECT_EQ(d.RunningScanCount(), 0);

    // A file into the empty preview.
    d.OnOpenPathMessage(QStringLiteral("\"") + file + u'"');
    EXPECT_EQ(ListedPaths(d), QStringList{file});
    EXPECT_EQ(d.m_strPreviewPath, file);

    // A folder as it comes, without a final "/"; the recurse choice is still off.
    d.OnOpenPathMessage(QStringLiteral("\"") + folder + u'"');
    EXPECT_EQ(d.m_strScanFolder, folder);
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_EQ(ListedPaths(d), (QStringList{file, folder + "/a b.jpg"}));
    EXPECT_EQ(d.m_strPreviewPath, file);
}

// A scan that cannot get a thread ends at once, as a folder that cannot be read
// does: nothing listed, no message, the wait dialog gone; the next one scans.
TEST_F(MainDialogScanTest, AScanThatCannotGetAThreadEndsAndTheNextOneScans)
{
    const QString root = dir.filePath("photos");
    const QStringList files = Make(root, {"a.jpg", "b.png"});
    const struct {
        const char* name;
        bool handedOver; // a second start's path, else Add Folder
        ThreadStartFault fault;
    } cases[] = {
        {"Add Folder, no thread", false, ThreadStartFault::SystemError},
        {"Add Folder, no memory", false, ThreadStartFault::OutOfMemory},
        {"handed over, no thread", true, ThreadStartFault::SystemError},
        {"handed over, no memory", true, ThreadStartFault::OutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServices services;
        services.folder = root;
        D d;
        d.show();
        const auto scan = [&] {
            if (c.handedOver)
                d.OnOpenPathMessage(u'"' + root + u'"');
            else
                qobject_cast<QPushButton*>(d.Control(D::IDC_ADD_DIR))->click();
        };
        {
            const FailingThreadStarts failing("folder scan", c.fault);
            scan();
            EXPECT_EQ(failing.Failed(), 1);
        }
        EXPECT_TRUE(Idle(d));
        EXPECT_FALSE(d.WaitDialog()->isVisible());
        QApplication::processEvents();
        EXPECT_EQ(d.FileList().GetItemCount(), 0);
        EXPECT_TRUE(services.messages.empty());

        scan();
        ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
        EXPECT_FALSE(d.WaitDialog()->isVisible());
        EXPECT_EQ(ListedPaths(d).size(), files.size());
    }
}

TEST_F(MainDialogScanTest, ClosingTheWindowStopsItsScans)
{
    const QStringList tree = MakeTree(dir.path(), 3000);
    auto d = std::make_unique<D>();
    d->show();
    d->m_bRecurse = 1;
    d->StartFolderScan(dir.path());
    d->StartFolderScan(dir.path());
    d->reject();
    EXPECT_EQ(d->RunningScanCount(), 0);
    EXPECT_FALSE(d->WaitDialog()->isVisible());
    const int listed = d->FileList().GetItemCount();
    QApplication::processEvents();
    EXPECT_EQ(d->FileList().GetItemCount(), listed);
    d.reset();
    QApplication::processEvents(); // nothing left that would reach the window
}

class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override { LoadBuiltinTexts(); }
};

TEST_F(WaitDialogTest, CancelEscAndTheCloseBoxAskToStopAndTheWindowStays)
{
    QWidget owner;
    CWaitDlg wait(&owner, QStringLiteral(KADREL_SOURCE_DIR "/res/wait.gif"));
    int cancels = 0;
    QObject::connect(&wait, &CWaitDlg::cancelled, [&] { ++cancels; });
    wait.show();
    EXPECT_EQ(wait.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(wait.windowTitle().trimmed().isEmpty()); // it shows no title

    wait.CancelButton()->click();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&wait, &esc);
    wait.close();
    EXPECT_EQ(cancels, 3);
    EXPECT_TRUE(wait.isVisible()); // only its owner hides it
}

TEST_F(WaitDialogTest, TheAnimationBesideTheProgramPlaysWhileShownAndAMissingOneIsNoFault)
{
    QWidget owner;
    {
        CWaitDlg wait(&owner, QStringLiteral(KADREL_SOURCE_DIR "/res/wait.gif"));
        ASSERT_NE(wait.Movie(), nullptr);
        EXPECT_GT(wait.Movie()->frameCount(), 1);
        EXPECT_EQ(wait.Picture()->size(), wait.Movie()->currentImage().size());
        // At the top, centred above the Cancel button, inside the window.
        const QRect picture = wait.Picture()->geometry();
        EXPECT_EQ(picture.top(), 0);
        EXPECT_LE(picture.bottom(), wait.CancelButton()->geometry().top());
        EXPECT_LE(std::abs(picture.center().x() - wait.CancelButton()->geometry().center().x()), 2);
        EXPECT_TRUE(wait.rect().contains(picture));
        wait.show();
        EXPECT_EQ(wait.Movie()->state(), QMovie::Running);
        wait.hide();
        EXPECT_NE(wait.Movie()->state(), QMovie::Running);
    }
    QTemporaryDir empty;
    CWaitDlg wait(&owner, empty.filePath("wait.gif"));
    EXPECT_EQ(wait.Movie(), nullptr);
    int cancels = 0;
    QObject::connect(&wait, &CWaitDlg::cancelled, [&] { ++cancels; });
    wait.show();
    wait.CancelButton()->click();
    EXPECT_EQ(cancels, 1);
}

} // namespace
