// Files dragged onto the main window's text fields go to the file list.
#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

using D = CLumivexDlg;

// Fixture for drops on the main dialog: pictures are written into a temporary directory that lives
// as long as each test, and every test builds its own dialog.
class FieldDropsTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The sandbox settings file is removed before the base setup runs, so no settings saved by
        // an earlier test reach the dialog.
        QFile::remove(SandboxSettingsFile());
        OptionsTest::SetUp();
    }

    QString Picture(const QString& name)
    {
        // A small solid picture; save picks the format from the name's suffix, so "w.png" is
        // written as PNG.
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, so the path is still returned and a failed save shows up
        // later as a missing list entry.
        EXPECT_TRUE(img.save(path));
        return path;
    }

    // A drag as a file manager makes it: the files' URLs and their text.
    static QMimeData* FileDrag(const QString& path)
    {
        // The caller owns the returned object; the test holds it in a unique_ptr.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        // The text is set as well, so the fields could take the path as text; the checks on the
        // field texts show they did not.
        mime->setText(QUrl::fromLocalFile(path).toString());
        return mime;
    }

    // Enters, moves over and drops on `target` the way the window delivers a
    // drag; true when the drop was taken.
    static bool DragAndDrop(QWidget* target, const QMimeData* mime)
    {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Only the drop's acceptance is reported; what the enter and move events answered is not
        // checked.
        return drop.isAccepted();
    }

    QTemporaryDir dir;
    ScriptedServices services;
};

TEST_F(FieldDropsTest, FilesDroppedOnTextFieldsJoinTheList)
{
    D d;
    d.show();
    auto* width = qobject_cast<QLineEdit*>(d.Control(D::IDC_WIDTH));
    auto* height = qobject_cast<QLineEdit*>(d.Control(D::IDC_HEIGHT));
    auto* destination = qobject_cast<QComboBox*>(d.Control(D::IDC_DESTINATION));
    ASSERT_TRUE(width && height && destination && destination->lineEdit());
    // Texts before any drop, compared at the end to show that no path was typed into a field.
    const QString widthText = width->text();
    const QString heightText = height->text();
    const QString destinationText = destination->currentText();

    // The combo box's line edit is the target, as that is the widget a drop lands on.
    const struct {
        QWidget* field;
        const char* file;
    } drops[] = {
        {width, "w.png"},
        {height, "h.png"},
        {destination->lineEdit(), "d.png"},
    };
    // Grows by one path per drop, so after the second drop the list must be exactly {w.png, h.png}
    // in drop order.
    QStringList expected;
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.file);
        const QString path = Picture(QString::fromUtf8(drop.file));
        std::unique_ptr<QMimeData> mime(FileDrag(path));
        EXPECT_TRUE(DragAndDrop(drop.field, mime.get()));
        expected << path;
        QStringList listed;
        for (int i = 0; i < d.FileList().GetPathCount(); ++i)
            listed << d.FileList().GetPathAt(i);
        EXPECT_EQ(listed, expected);
    }
    EXPECT_EQ(width->text(), widthText);
    EXPECT_EQ(height->text(), heightText);
    EXPECT_EQ(destination->currentText(), destinationText);
}

TEST_F(FieldDropsTest, TextStillDropsIntoTheFields)
{
    D d;
    d.show();
    auto* width = qobject_cast<QLineEdit*>(d.Control(D::IDC_WIDTH));
    ASSERT_TRUE(width);
    // Cleared first, so the field's text afterwards is exactly what the drop put in.
    width->clear();
    QMimeData mime;
    mime.setText(QStringLiteral("640"));
    EXPECT_TRUE(DragAndDrop(width, &mime));
    EXPECT_EQ(width->text(), QStringLiteral("640"));
    // Plain text, with no URLs, adds nothing to the file list.
    EXPECT_EQ(d.FileList().GetPathCount(), 0);
}

} // namespace
