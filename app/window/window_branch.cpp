// The start-up branch that shows windows, loaded only when one is shown, so
// that the command-line converter never loads Qt's GUI libraries.
#include "app/window_branch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include "app/usage_text.h"
#include "engine/kit/qt/qt_text_engine.h"
#include "platform/command_line_string.h"
#include "platform/executable_dir.h"
#include "ui/main_window/lumivex_dlg.h"

extern "C" __attribute__((visibility("default"))) int KadrelRunWindowBranch(int* argc, char** argv,
                                                                            bool showUsageFirst)
{
    QApplication app(*argc, argv);
    // What Qt left of the arguments, decoded without loss.
    CLumivexDlg::SetStartupCommandLine(CommandLineFromArgv(*argc, argv));
    // The executable's name without extension, not the whole name it was started under.
    const QString name = ExecutableName();
    if (!name.isEmpty())
        QCoreApplication::setApplicationName(name);
    InstallQtTextEngine();
    if (showUsageFirst) {
        // Caption: the application's name.
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), UsageText(),
                        QMessageBox::Ok);
        box.exec();
    }
    {
        CLumivexDlg dialog(nullptr);
        dialog.DoModal();
    }
    SetTextEngine(nullptr);
    return 0;
}
