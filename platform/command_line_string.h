#pragma once

#include <QString>
#include <QStringList>

// The command line as one text, the way the Windows program received it: the
// arguments after the program name joined by single blanks. An argument is wrapped
// in double quotes when it holds a blank, or when it is the only argument and does
// not begin with "-" (as a file manager hands one path over).
QString CommandLineFromArguments(const QStringList& arguments);

// main()'s arguments after the program name (argv[0]), under their real names.
QStringList ArgumentsFromArgv(int argc, char** argv);

// The command line for main()'s argv.
QString CommandLineFromArgv(int argc, char** argv);
