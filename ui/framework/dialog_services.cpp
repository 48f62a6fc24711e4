/*
 * Turns the class library's pipe-separated file filters into Qt's filter strings and implements
 * the choosers and message boxes with Qt's stock dialogs. Services() hands out the instance set by
 * InstallServices, or else a static QtDialogServices, so callers never see which one runs.
 */
#include "ui/framework/dialog_services.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QSet>

namespace {

DialogServices* g_installed = nullptr;

QStringList SplitPatterns(const QString& text)
{
    // Example: " *.a ; ;*.b" gives "*.a" and "*.b"; blank pieces are dropped.
    QStringList patterns;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (!p.isEmpty())
            patterns << p;
    }
    return patterns;
}

// The description without a final "(...)" that lists the same patterns as `patterns`.
QString WithoutOwnPatternList(const QString& description, const QStringList& patterns)
{
    const QString d = description.trimmed();
    if (!d.endsWith(QLatin1Char(')')))
        return description;
    const qsizetype open = d.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return description;
    // The inner text lies between the last '(' and the final ')', and its entries may be separated
    // by ';' or blanks.
    const QString inner = d.mid(open + 1, d.size() - open - 2);
    QStringList listed;
    for (const QString& part : inner.split(QLatin1Char(';')))
        for (const QString& p : part.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            listed << p;
    const QSet<QString> a(listed.begin(), listed.end());
    const QSet<QString> b(patterns.begin(), patterns.end());
    // Sets ignore order and repeats: "All Files (*.*)" with the pattern *.* gives "All Files",
    // while "Text (*.txt)" with *.log stays whole.
    return a == b ? d.left(open).trimmed() : description;
}

} // namespace

QString ConvertFilter(const QString& classLibraryFilter)
{
    const QStringList parts = classLibraryFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts pair up as description then patterns; an odd last part without its partner is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty())
            break; // "||" ends the list
        const QStringList patterns = SplitPatterns(parts[i + 1]);
        // A description with no usable pattern is skipped, and the list goes on.
        if (patterns.isEmpty())
            continue;
        filters << WithoutOwnPatternList(description, patterns) + QStringLiteral(" (") +
                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QStringList QtDialogServices::GetOpenFileNames(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), ConvertFilter(filter));
}

QString QtDialogServices::GetOpenFileName(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), ConvertFilter(filter));
}

QString QtDialogServices::GetExistingDirectory(QWidget* parent, const QString& title, bool* recurse,
                                               const QString& recurseText)
{
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The native dialog has no room for a box of ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QCheckBox* box = nullptr;
    if (recurse) {
        box = new QCheckBox(recurseText, &dialog);
        box->setObjectName(QStringLiteral("recurse"));
        // The box is placed on a new last row of the dialog's grid, spanning every column.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dialog.layout())
            dialog.layout()->addWidget(box);
    }
    // Cancel or an empty selection returns an empty string and leaves *recurse untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    if (box)
        *recurse = box->isChecked();
    return dialog.selectedFiles().first();
}

int QtDialogServices::ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    return box.exec();
}

std::optional<QColor> QtDialogServices::GetColor(QWidget* parent, const QColor& initial)
{
    const QColor color = QColorDialog::getColor(initial, parent);
    // QColorDialog gives an invalid colour when cancelled, which becomes nullopt.
    if (!color.isValid())
        return std::nullopt;
    return color;
}

std::optional<QFont> QtDialogServices::GetFont(QWidget* parent, const QFont& initial)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return font;
}

DialogServices& Services()
{
    static QtDialogServices qtServices;
    return g_installed ? *g_installed : qtServices;
}

void InstallServices(DialogServices* services)
{
    // The pointer is stored as given and nothing here deletes it, so the object must outlive its
    // use through Services().
    g_installed = services;
}
