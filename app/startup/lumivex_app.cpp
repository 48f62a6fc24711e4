#include "app/startup/lumivex_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include "app/help_file.h"
#include "app/options_record.h"
#include "app/startup/handoff_client.h"
#include "app/usage_text.h"
#include "engine/command_line_converter.h"
#include "platform/command_line_string.h"
#include "platform/handoff_channel.h"
#include "ui/lumivex_dlg.h"

CLumivexApp theApp;

StartupBranch ChooseStartupBranch(const CommandLineOptions& cmdLine)
{
    // A line without any switch (one path from the desktop, quoted or not) goes
    // straight to the main dialog, which takes the path.
    if (cmdLine.m_mapSwitches.empty())
        return StartupBranch::MainDialog;
    if (cmdLine.HasSwitch(QStringLiteral("-in")) && cmdLine.HasSwitch(QStringLiteral("-out")) &&
        !cmdLine.HasSwitch(QStringLiteral("-help")))
        return StartupBranch::Converter;
    return StartupBranch::UsageThenMainDialog;
}

CLumivexApp::~CLumivexApp() = default;

int CLumivexApp::RunApplication(int& argc, char** argv)
{
    m_argc = &argc;
    m_argv = argv;
    m_strCommandLine = CommandLineFromArgv(argc, argv);
    InitInstance();
    const int status = ExitInstance();
    m_qtApp.reset();
    return status;
}

bool CLumivexApp::InitInstance()
{
    if (m_hMutex.Acquire() == SingleInstanceLock::Result::HeldElsewhere) {
        // A second start opens no window and converts nothing, whatever its switches.
        HandOffToRunningInstance(m_strCommandLine, HandoffSocketPath());
        theOptions.LoadLocale();
        return false;
    }

    theOptions.LoadLocale();
    m_cmdLine.SplitCommandLine(m_strCommandLine);
    switch (ChooseStartupBranch(m_cmdLine)) {
    case StartupBranch::Converter:
        // No QGuiApplication: the converter must run without any display.
        m_qtApp = std::make_unique<QCoreApplication>(*m_argc, m_argv);
        m_nExitCode = RunCommandLineConverter(m_cmdLine);
        break;
    case StartupBranch::UsageThenMainDialog:
        RunMainDialog(true);
        break;
    case StartupBranch::MainDialog:
        RunMainDialog(false);
        break;
    }
    return false;
}

void CLumivexApp::RunMainDialog(bool showUsageFirst)
{
    m_qtApp = std::make_unique<QApplication>(*m_argc, m_argv);
    if (showUsageFirst) {
        // Caption: the application's name, the executable's name without extension.
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), UsageText(),
                        QMessageBox::Ok);
        box.exec();
    }
    auto dialog = std::make_unique<CLumivexDlg>(nullptr);
    dialog->DoModal();
}

int CLumivexApp::ExitInstance()
{
    theOptions.SaveLocale();
    return m_nExitCode;
}

void CLumivexApp::WinHelp(uintptr_t, unsigned)
{
    OpenHelpFile();
}
