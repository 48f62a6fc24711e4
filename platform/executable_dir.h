#pragma once

#include <QString>

// The folder of the running executable, whatever the executable is called, ending with "/".
// Language files, the help file and wait.gif are looked up there. Works before (and without)
// a QCoreApplication. Falls back to the current folder ("./" made absolute) when the kernel
// does not tell where the executable is.
QString ExecutableDir();

// The file name of `executablePath` without its extension ("Kadrel" for
// /opt/kadrel/Kadrel.bin).
QString ApplicationNameOf(const QString& executablePath);
// The running executable's name without its extension, whatever name it was
// started under: the application's name, which message boxes show as caption.
// Empty when the kernel does not tell.
QString ExecutableName();
