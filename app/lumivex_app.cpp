#include "app/lumivex_app.h"

#include <cstdio>
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>

#include "app/handoff_client.h"
#include "app/window_branch.h"
#include "core/help_file.h"
#include "core/options_record.h"
#include "engine/command_line_converter.h"
#include "platform/command_line_string.h"
#include "platform/display_presence.h"
#include "platform/executable_dir.h"
#include "platform/file_name.h"
#include "platform/handoff_channel.h"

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
    m_arguments = ArgumentsFromArgv(argc, argv);
    m_strCommandLine = CommandLineFromArguments(m_arguments);
    InitInstance();
    const int status = ExitInstance();
    m_qtApp.reset();
    return status;
}

bool CLumivexApp::InitInstance()
{
    if (m_hMutex.Acquire() == SingleInstanceLock::Result::HeldElsewhere) {
        // A second start opens no window and converts nothing, whatever its switches;
        // it ends 0 only when the running window has taken its path.
        m_cmdLine.SplitCommandLine(m_strCommandLine);
        if (ChooseStartupBranch(m_cmdLine) == StartupBranch::Converter) {
            std::fprintf(stderr, "another Kadrel is running; nothing was converted\n");
            m_nExitCode = kAnotherInstanceRunning;
        } else if (const char* line = HandoffFailureLine(
                       HandOffToRunningInstance(m_arguments, HandoffSocketPath()))) {
            std::fprintf(stderr, "%s\n", line);
            m_nExitCode = kAnotherInstanceRunning;
        }
        // The settings are the running instance's: a second start shows no text
        // of the language, and reads and writes nothing of them (a folder that
        // another program holds locked must not hold it up either).
        m_bSecondStart = true;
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
    // Qt would abort without a display; this way the exit step still runs.
    if (!DisplayAvailable(ReadDisplayInputs(*m_argc, m_argv))) {
        std::fprintf(stderr, "Kadrel: no display: the main dialog needs a graphical session "
                             "(DISPLAY or WAYLAND_DISPLAY); -in and -out convert without one\n");
        m_nExitCode = 1;
        return;
    }
    // Kept loaded until the process ends: Qt's own clean-up runs at exit.
    const QByteArray module =
        EncodeFileName(ExecutableDir() + QLatin1StringView(kWindowModuleName));
    void* handle = dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
    auto entry =
        handle ? reinterpret_cast<WindowBranchEntry>(dlsym(handle, kWindowBranchEntry)) : nullptr;
    if (!entry) {
        const char* reason = dlerror(); // null when the entry's address itself is null
        std::fprintf(stderr, "Kadrel: cannot load %s%s%s\n", module.constData(), reason ? ": " : "",
                     reason ? reason : "");
        m_nExitCode = 1;
        return;
    }
    entry(m_argc, m_argv, showUsageFirst);
}

int CLumivexApp::ExitInstance()
{
    if (!m_bSecondStart)
        theOptions.SaveLocale();
    return m_nExitCode;
}

void CLumivexApp::WinHelp(uintptr_t, unsigned)
{
    OpenHelpFile();
}
