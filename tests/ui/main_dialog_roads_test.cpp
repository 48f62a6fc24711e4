// Every road into the main window's list keeps a name that is not UTF-8 as the
// file system has it, and takes no FIFO, socket or device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "support/odd_names.h"
#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

using D = CLumivexDlg;

// Reads the list control's paths in display order, as decoded strings.
QStringList ListedPaths(const D& d)
{
    QStringList paths;
    for (int i = 0; i < d.FileList().GetItemCount(); ++i)
        paths << d.FileList().GetPathAt(i);
    return paths;
}

// What Qt's own choosers and QUrl make of a name: each byte that is not UTF-8 as U+FFFD.
QString Lossy(const QByteArray& bytes)
{
    // fromUtf8 turns every byte that is not valid UTF-8 into U+FFFD, so the real name cannot be
    // rebuilt from this string alone.
    return QString::fromUtf8(bytes);
}

class MainDialogRoadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A settings file left by an earlier test would change the window's starting state.
        QFile::remove(SandboxSettingsFile());
        LoadBuiltinTexts();
        // root is the temporary folder's path as raw file-system bytes. Every path below is built
        // from it in bytes rather than through QString.
        root = EncodeFileName(dir.path());
        ASSERT_EQ(::mkdir((root + '/' + kOddFolderName).constData(), 0755), 0);
        for (const QByteArray& f : {odd(), latin(), inFolder(), plain()})
            ASSERT_TRUE(WriteRawPicture(f));
        // A FIFO with a picture suffix, and a symlink with another picture suffix that points to
        // it. Both must stay out of every list, and opening a FIFO for reading blocks until a
        // writer appears.
        ASSERT_EQ(::mkfifo(fifo().constData(), 0600), 0);
        ASSERT_EQ(::symlink("pipe.jpg", (root + "/to-pipe.png").constData()), 0);
    }

    QByteArray odd() const { return root + '/' + kOddJpegName; }
    QByteArray latin() const { return root + '/' + kOddPngName; }
    QByteArray inFolder() const { return root + '/' + kOddFolderName + '/' + kOddJpegName; }
    QByteArray plain() const { return root + "/plain.png"; }
    QByteArray fifo() const { return root + "/pipe.jpg"; }
    QByteArray fifoLink() const { return root + "/to-pipe.png"; }
    // This is the decoded form of a raw name, which is what the list is expected to show.
    static QString Name(const QByteArray& bytes) { return DecodeFileName(bytes); }
    static bool Idle(const D& d) { return d.RunningScanCount() == 0; }

    QTemporaryDir dir;
    // Members are built in declaration order, so dir exists before removal reads its path.
    RawTreeRemoval removal{EncodeFileName(dir.path())};
    QByteArray root;
    ScriptedServices services;
};

TEST_F(MainDialogRoadsTest, ADropTakesTheListsOwnBytes)
{
    D d;
    QByteArray list;
    for (const QByteArray& f : {odd(), fifo(), latin(), fifoLink(), plain()})
        list += "file://" + f.toPercentEncoding("/") + "\r\n";
    ASSERT_TRUE(list.contains("%FF%FE.jpg"));
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), list);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&d, &drop);
    // The order follows the drop list with the FIFO and the link left out, and the first listed
    // file is the one previewed.
    EXPECT_EQ(ListedPaths(d), (QStringList{Name(odd()), Name(latin()), Name(plain())}));
    EXPECT_EQ(d.m_strPreviewPath, Name(odd()));
    EXPECT_TRUE(PreviewLoaded(d.Preview()) && d.Preview().HasDecodedImage());
}

TEST_F(MainDialogRoadsTest, AddFilesFindsTheFilesBehindTheChoosersSpoiltNames)
{
    D d;
    // The chooser answers with lossy names for the real files and exact names for the FIFO and its
    // link. Only the three real files, found behind their spoilt names, may be listed.
    services.files.push_back(
        {Lossy(odd()), Lossy(inFolder()), Name(fifo()), Name(fifoLink()), Lossy(latin())});
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_ADD_FILES))->click();
    EXPECT_EQ(ListedPaths(d), (QStringList{Name(odd()), Name(inFolder()), Name(latin())}));
    EXPECT_TRUE(PreviewLoaded(d.Preview()) && d.Preview().HasDecodedImage());
}

TEST_F(MainDialogRoadsTest, AddFolderFindsTheFolderBehindTheBrowsersSpoiltName)
{
    D d;
    services.folder = Lossy(root + '/' + kOddFolderName);
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_ADD_DIR))->click();
    // Adding a folder scans in the background, so the test polls until no scan is running.
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_EQ(ListedPaths(d), QStringList{Name(inFolder())});
}

TEST_F(MainDialogRoadsTest, TheDestinationBrowserGivesTheFoldersRealName)
{
    D d;
    services.folder = Lossy(root + '/' + kOddFolderName);
    qobject_cast<QAbstractButton*>(d.Control(D::IDC_BROWSE))->click();
    // Comparing in bytes shows that the combo holds the real name and not its U+FFFD form.
    EXPECT_EQ(
        EncodeFileName(qobject_cast<QComboBox*>(d.Control(D::IDC_DESTINATION))->currentText()),
        root + '/' + kOddFolderName);
}

TEST_F(MainDialogRoadsTest, HandedOverPathsKeepTheirNamesAndNoFifoIsTaken)
{
    D d;
    for (const QByteArray& f : {fifo(), fifoLink(), odd()})
        d.OnOpenPathMessage(u'"' + Name(f) + u'"');
    EXPECT_EQ(ListedPaths(d), QStringList{Name(odd())});
    // A folder of such a name is scanned.
    d.OnOpenPathMessage(u'"' + Name(root + '/' + kOddFolderName) + u'"');
    ASSERT_TRUE(WaitUntil([&] { return Idle(d); }));
    EXPECT_EQ(ListedPaths(d), (QStringList{Name(odd()), Name(inFolder())}));
}

TEST_F(MainDialogRoadsTest, TheStartsOwnCommandLineKeepsItsBytes)
{
    const struct {
        QByteArray path;
        QStringList listed;
    } cases[] = {
        {odd(), {Name(odd())}},
        {fifo(), {}},
    };
    for (const auto& c : cases) {
        // The constructor reads the static startup line, so it is set before each D is built. It
        // is cleared after the loop so that later tests start without it.
        D::SetStartupCommandLine(u'"' + Name(c.path) + u'"');
        D d;
        // On failure the path is printed in hex, since its bytes may not be printable.
        EXPECT_EQ(ListedPaths(d), c.listed) << c.path.toHex().data();
    }
    D::SetStartupCommandLine(QString());
}

} // namespace
