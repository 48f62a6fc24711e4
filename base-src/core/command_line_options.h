#pragma once

#include <cstdint>
#include <map>

#include <QString>
#include <QStringList>

// The command line split into tokens and switches. A switch is a token of at least
// two characters that begins with "-" and whose second character is not a digit;
// each switch keeps its arguments in command-line order. Quotes stay part of their
// tokens. Keys are compared code unit by code unit, so they are case-sensitive.
class CommandLineOptions {
public:
    // Splits `commandLine`, starting from an empty map. Returns the number of
    // distinct switches; m_nCount becomes the number of tokens.
    int SplitCommandLine(const QString& commandLine);

    // False for a null or too short token, else the switch test above.
    static bool IsSwitch(const QString& token);

    bool HasSwitch(const QString& name) const;

    // A copy of argument `index` of switch `name`. Throws the int 0 when the switch
    // is absent or has no argument at that index.
    QString GetArgument(const QString& name, unsigned index) const;

    // GetArgument's result, or `defaultText` when GetArgument throws.
    QString GetSafeArgument(const QString& name, unsigned index, const QString& defaultText) const;

    std::map<QString, QStringList> m_mapSwitches;
    int32_t m_nCount = 0; // tokens of the last split: switches, values, empty ones
};
