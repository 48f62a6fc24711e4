#pragma once

#include <QString>
#include <QStringList>

// The command line as one text, the way the Windows program received it: the
// arguments after the program name joined by single blanks. An argument is wrapped
// in double quotes when it holds a blank, or when it is the only argument and does
// not begin with "-" (as a file manager hands one path over).
QString CommandLineFromArguments(const QStringList& arguments);

// The same for main()'s argv (argv[0], the program, is left out).
QString CommandLineFromArgv(int argc, char** argv);
