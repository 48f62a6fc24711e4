#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// The seam for choosers and message boxes; tests install a scripted one.
class DialogServices {
public:
    virtual ~DialogServices() = default;
    // Multi-select file-open dialog. `filter` is in the class library's form
    // "Desc|*.a;*.b|Desc2|*.c||".
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& filter) = 0;
    // Single-file open dialog, same filter form; empty string: cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& filter) = 0;
    // Folder browser; when `recurse` is not null a "Recurse subfolders"-style box is shown (text
    // given by the caller in recurseText) and its state is returned there. Empty string:
    // cancelled.
    virtual QString GetExistingDirectory(QWidget* parent, const QString& title,
                                         bool* recurse = nullptr,
                                         const QString& recurseText = {}) = 0;
    // A message box; answers the QMessageBox::StandardButton pressed.
    virtual int ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) = 0;
    virtual std::optional<QColor> GetColor(QWidget* parent, const QColor& initial) = 0;
    virtual std::optional<QFont> GetFont(QWidget* parent, const QFont& initial) = 0;
};

// Qt's own dialogs.
class QtDialogServices : public DialogServices {
public:
    QStringList GetOpenFileNames(QWidget* parent, const QString& filter) override;
    QString GetOpenFileName(QWidget* parent, const QString& filter) override;
    // A non-native folder dialog with the recurse box added below its buttons; the box starts
    // unticked, and `recurse` changes only when the dialog ends with a folder.
    QString GetExistingDirectory(QWidget* parent, const QString& title, bool* recurse = nullptr,
                                 const QString& recurseText = {}) override;
    int ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override;
    std::optional<QColor> GetColor(QWidget* parent, const QColor& initial) override;
    std::optional<QFont> GetFont(QWidget* parent, const QFont& initial) override;
};

DialogServices& Services();                     // the installed one (Qt's real dialogs by default)
void InstallServices(DialogServices* services); // nullptr restores the default; tests only

// "A|*.a;*.b|B|*.c||" -> "A (*.a *.b);;B (*.c)". The list ends at an empty description or at
// the end of the text; a description that already ends with its own pattern list in
// parentheses ("All Files (*.*)") keeps one list, in Qt's form.
QString ConvertFilter(const QString& classLibraryFilter);
