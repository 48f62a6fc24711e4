/*
 * Rebuilds one command-line text from argv. Each argument goes through DecodeFileName, so bytes
 * that are not UTF-8 survive.
 */
#include "platform/command_line_string.h"

#include "platform/file_name.h"

QString CommandLineFromArguments(const QStringList& arguments)
{
    QString line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i > 0)
            line += u' ';
        // Example: a lone "/tmp/a.jpg" is quoted and a lone "-h" is not. Any argument holding a
        // blank is quoted.
        const bool quote =
            argument.contains(u' ') || (arguments.size() == 1 && !argument.startsWith(u'-'));
        if (quote)
            line += u'"' + argument + u'"';
        else
            line += argument;
    }
    return line;
}

QStringList ArgumentsFromArgv(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        arguments << DecodeFileName(argv[i]);
    return arguments;
}

QString CommandLineFromArgv(int argc, char** argv)
{
    return CommandLineFromArguments(ArgumentsFromArgv(argc, argv));
}
