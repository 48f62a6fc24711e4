#include "core/command_line_options.h"

#include <vector>

namespace {

// The command line cut into tokens at blanks (U+0020 only). Every piece after the
// first begins with its blank; pieces are trimmed, and pieces from an opening
// double quote up to one that ends with a double quote are joined into one token.
std::vector<QString> Tokenize(const QString& text)
{
    std::vector<qsizetype> blanks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ')
            blanks.push_back(i);
    }
    std::vector<QString> tokens;
    if (blanks.empty() || (blanks.size() == 1 && blanks[0] == 0))
        return tokens;

    bool inQuote = false;
    QString current;
    auto take = [&](QStringView piece, bool isTail) {
        current = inQuote ? current + piece.toString() : piece.toString();
        current = current.trimmed();
        if (!inQuote && current.startsWith(u'"'))
            inQuote = true;
        if (inQuote) {
            if (current.endsWith(u'"')) {
                inQuote = false;
                tokens.push_back(current);
            } else if (isTail) {
                // An unclosed quote swallows the rest of the line into one token.
                tokens.push_back(current);
            }
        } else {
            tokens.push_back(current);
        }
    };

    // An empty first piece (the text begins with a blank) is skipped.
    if (blanks[0] > 0)
        take(QStringView(text).first(blanks[0]), false);
    for (size_t k = 0; k + 1 < blanks.size(); ++k)
        take(QStringView(text).sliced(blanks[k], blanks[k + 1] - blanks[k]), false);
    take(QStringView(text).sliced(blanks.back()), true);
    return tokens;
}

} // namespace

bool CommandLineOptions::IsSwitch(const QString& token)
{
    return token.size() >= 2 && token[0] == u'-' && !(token[1] >= u'0' && token[1] <= u'9');
}

int CommandLineOptions::SplitCommandLine(const QString& commandLine)
{
    m_mapSwitches.clear();
    const std::vector<QString> tokens = Tokenize(commandLine);

    QString key;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (IsSwitch(tokens[i])) {
            key = tokens[i];
            QString first;
            if (i + 1 < tokens.size() && !IsSwitch(tokens[i + 1]))
                first = tokens[++i];
            QStringList arguments;
            if (!first.isEmpty())
                arguments << first;
            // A repeated switch keeps the list of its first occurrence.
            m_mapSwitches.try_emplace(key, arguments);
        } else if (auto it = m_mapSwitches.find(key); it != m_mapSwitches.end()) {
            it->second << tokens[i];
        }
    }
    m_nCount = int32_t(tokens.size());
    return int(m_mapSwitches.size());
}

bool CommandLineOptions::HasSwitch(const QString& name) const
{
    return m_mapSwitches.find(name) != m_mapSwitches.end();
}

QString CommandLineOptions::GetArgument(const QString& name, unsigned index) const
{
    const auto it = m_mapSwitches.find(name);
    if (it == m_mapSwitches.end() || index >= size_t(it->second.size()))
        throw 0;
    return it->second[qsizetype(index)];
}

QString CommandLineOptions::GetSafeArgument(const QString& name, unsigned index,
                                            const QString& defaultText) const
{
    QString result = defaultText;
    try {
        result = GetArgument(name, index);
    } catch (...) {
    }
    return result;
}
