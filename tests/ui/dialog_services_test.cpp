/*
 * Checks how the dialog services convert class-library file filters into Qt's filter form, and
 * drives the real Qt folder and message dialogs. Those dialogs block in their own event loop.
 * WhenModalShows therefore queues an action on a zero-delay timer; it runs once that loop is
 * processing and finds the dialog as the active modal widget. The action must be queued before the
 * call that opens the dialog.
 */
#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "core/locale_manager.h"
#include "ui/framework/dialog_services.h"

using namespace Qt::StringLiterals;

namespace {

TEST(ConvertFilterTest, ClassLibraryFormBecomesQtForm)
{
    // Each description and pattern pair becomes "description (patterns)", pairs are joined with
    // ";;", and the semicolons between patterns become spaces. A last pair with no patterns, as in
    // "A|", is dropped.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A|*.a;*.b|B|*.c||", "A (*.a *.b);;B (*.c)"},
        {"All Files (*.*)|*.*|", "All Files (*.*)"},
        // The description's own list is replaced by Qt's form of the same list.
        {"Pictures (*.jpg;*.png)|*.jpg;*.png|", "Pictures (*.jpg *.png)"},
        // A parenthesis that is not the pattern list stays.
        {"Pictures (mine)|*.png|", "Pictures (mine) (*.png)"},
        {"Old (*.bmp)|*.bmp; *.dib|", "Old (*.bmp) (*.bmp *.dib)"},
        // "||" ends the list; whatever follows is not read.
        {"A|*.a||B|*.b|", "A (*.a)"},
        {"A|*.a", "A (*.a)"},
        {"", ""},
        {"A|", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertFilter(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(ConvertFilterTest, BuiltInFileTemplate)
{
    // The built-in template is converted and split on Qt's separator, so each filter can be
    // checked on its own.
    const QStringList filters =
        ConvertFilter(LocaleManager::GetBuiltinString(u"FILE_TEMPLATE")).split(u";;"_s);
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], u"Common Graphic Files (*.jpg *.bmp *.gif *.png *.ico *.tif *.tga "
                          "*.psd *.pcx *.wmf)"_s);
    // Only the start of the raw list is checked.
    EXPECT_TRUE(filters[1].startsWith(u"Raw Images (*.mng *.jng *.nef "_s))
        << filters[1].toStdString();
    EXPECT_EQ(filters[2], u"All Files (*.*)"_s);
}

// Runs `action` on the modal dialog the services open next.
void WhenModalShows(std::function<void(QWidget*)> action)
{
    // The zero delay runs the action from the event loop that the modal dialog starts, after the
    // call below has opened it.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        // A failed assertion here returns from the lambda only; the failure is still recorded.
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

TEST(QtDialogServicesTest, FolderDialogAddsAnUntickedRecurseBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"pictures"_s));
    const QString chosen = QDir(dir.path()).filePath(u"pictures"_s);
    // Real Qt dialogs, not scripted ones.
    QtDialogServices services;

    bool recurse = false;
    QString boxText;
    // Starts true so that a false result can only come from the dialog's box.
    bool startedTicked = true;
    WhenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* box = dialog->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        boxText = box->text();
        startedTicked = box->isChecked();
        box->setChecked(true);
        dialog->setDirectory(dir.path());
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as its Open button
    });
    // The chosen folder is returned, and the ticked box sets recurse to true.
    EXPECT_EQ(services.GetExistingDirectory(nullptr, u"Add Folder..."_s, &recurse,
                                            u"Recurse subfolders"_s),
              chosen);
    EXPECT_EQ(boxText, u"Recurse subfolders"_s);
    EXPECT_FALSE(startedTicked);
    EXPECT_TRUE(recurse);

    // A cancelled dialog answers nothing and leaves the caller's flag alone, even though the
    // fresh box was ticked (and opened unticked again).
    WhenModalShows([&](QWidget* modal) {
        auto* box = modal->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        startedTicked = box->isChecked();
        box->setChecked(true);
        static_cast<QDialog*>(modal)->reject();
    });
    recurse = true;
    // A cancelled dialog returns an empty string.
    EXPECT_EQ(services.GetExistingDirectory(nullptr, u"t"_s, &recurse, u"r"_s), QString());
    EXPECT_FALSE(startedTicked);
    EXPECT_TRUE(recurse);
}

TEST(QtDialogServicesTest, MessageBoxAnswersTheButtonPressed)
{
    QtDialogServices services;
    QString shownText, shownCaption;
    WhenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownCaption = box->windowTitle();
        // Clicking No closes the box, and ShowMessage returns that button.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(services.ShowMessage(nullptr, u"Open it?"_s, u"Kadrel"_s, QMessageBox::Question,
                                   QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(shownText, u"Open it?"_s);
    EXPECT_EQ(shownCaption, u"Kadrel"_s);
}

} // namespace
