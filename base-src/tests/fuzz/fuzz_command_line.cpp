// libFuzzer target: the command-line splitter and the hand-off message decoder.
// The input is read as UTF-16LE text (the command line) and, raw, as a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "core/command_line_options.h"
#include "platform/handoff_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString line;
    for (size_t i = 0; i + 1 < size; i += 2)
        line.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));

    CommandLineOptions options;
    const int keys = options.SplitCommandLine(line);
    if (keys != int(options.m_mapSwitches.size()) || keys > options.m_nCount)
        std::abort();
    for (const auto& [name, arguments] : options.m_mapSwitches) {
        if (!CommandLineOptions::IsSwitch(name) || !options.HasSwitch(name))
            std::abort();
        for (unsigned i = 0; i < unsigned(arguments.size()); ++i) {
            if (options.GetArgument(name, i) != arguments[qsizetype(i)])
                std::abort();
        }
        if (options.GetSafeArgument(name, unsigned(arguments.size()), QStringLiteral("d")) != u"d")
            std::abort();
    }

    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = DecodeHandoffMessage(message);
    if (path.size() > 512 || path.contains(QChar(0)))
        std::abort();
    // A path read from a message is written back as the same bytes.
    const QByteArray again = EncodeHandoffMessage(path);
    if (!message.startsWith(again))
        std::abort();
    return 0;
}
