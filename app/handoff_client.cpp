#include "app/handoff_client.h"

#include <thread>

#include "platform/current_folder.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"

std::optional<QByteArray> BuildHandoffMessage(const QString& commandLine,
                                              const QString& workingFolder)
{
    if (commandLine.isEmpty() || commandLine.front() != u'"')
        return std::nullopt;
    // Without the first and the last character, whatever the last one is.
    QString path = commandLine.mid(1, std::max<qsizetype>(commandLine.size() - 2, 0));
    // Joined, not cleaned: "dir/../a.jpg" must name what it names here.
    if (!path.isEmpty() && !path.startsWith(u'/') && !workingFolder.isEmpty())
        path =
            workingFolder + (workingFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
    QByteArray message = EncodeHandoffMessage(path);
    if (message.size() > kHandoffMaxBytes)
        return std::nullopt;
    return message;
}

bool HandOffToRunningInstance(const QString& commandLine, const std::filesystem::path& socketPath,
                              const HandoffTiming& timing)
{
    std::this_thread::sleep_for(timing.initialWait);
    UniqueFd connection;
    for (int attempt = 0; attempt < timing.attempts && !connection.IsValid(); ++attempt) {
        connection = ConnectHandoff(socketPath);
        if (!connection.IsValid())
            std::this_thread::sleep_for(timing.retryInterval);
    }
    if (!connection.IsValid())
        return false;
    if (const auto message = BuildHandoffMessage(commandLine, CurrentFolder())) {
        if (SendHandoffMessage(connection, *message))
            WaitForHandoffClose(connection);
    }
    return true;
}
