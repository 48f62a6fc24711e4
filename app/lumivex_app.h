#pragma once

#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

#include "core/command_line_options.h"
#include "platform/single_instance_lock.h"

class QCoreApplication;

// What a first start does with its command line.
enum class StartupBranch {
    MainDialog,          // no switch at all (also a lone path handed over by the desktop)
    UsageThenMainDialog, // switches, but not the converter's
    Converter,           // -in and -out, no -help
};
StartupBranch ChooseStartupBranch(const CommandLineOptions& cmdLine);

// Exit status of a second start whose path the running window did not take: a
// converter start, a command line that is not one path, or a hand-off nobody took.
inline constexpr int kAnotherInstanceRunning = 4;

// The application object: decides between the converter, the main dialog and the
// hand-off of a second start, and stores the language preference at the exit of
// every first start.
class CLumivexApp {
public:
    CLumivexApp() = default;
    CLumivexApp(const CLumivexApp&) = delete;
    CLumivexApp& operator=(const CLumivexApp&) = delete;
    ~CLumivexApp();

    // The process's life, as the platform drives an application object:
    // InitInstance, then ExitInstance, whose result is the exit status.
    int RunApplication(int& argc, char** argv);

    // Always false: the application never runs a message loop of its own.
    bool InitInstance();
    int ExitInstance();
    // F1: opens the help file beside the executable. Both arguments are ignored.
    void WinHelp(uintptr_t dwData = 0, unsigned nCmd = 0);

    SingleInstanceLock m_hMutex;
    CommandLineOptions m_cmdLine;

private:
    void RunMainDialog(bool showUsageFirst);

    int* m_argc = nullptr;
    char** m_argv = nullptr;
    QStringList m_arguments;  // after the program name
    QString m_strCommandLine; // the same as one text
    int m_nExitCode = 0;
    bool m_bSecondStart = false; // another instance holds the lock
    std::unique_ptr<QCoreApplication> m_qtApp;
};

extern CLumivexApp theApp;
