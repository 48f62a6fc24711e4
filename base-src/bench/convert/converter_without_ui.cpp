// The command-line converter linked without the user interface, for the
// start-up comparison in run.sh: what the process costs when the dialog's
// libraries are not loaded at all.
#include <QString>
#include <QStringList>

#include "core/command_line_options.h"
#include "engine/command_line_converter.h"

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        args << (arg.contains(u' ') ? u'"' + arg + u'"' : arg);
    }
    CommandLineOptions cmd;
    cmd.SplitCommandLine(args.join(u' '));
    return RunCommandLineConverter(cmd);
}
