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
    return EncodeHandoffMessage(path);
}

HandoffOutcome HandOffToRunningInstance(const QString& commandLine,
                                        const std::filesystem::path& socketPath,
                                        const HandoffTiming& timing)
{
    const auto deadline = std::chrono::steady_clock::now() + timing.initialWait +
                          timing.attempts * timing.retryInterval;
    const std::optional<QByteArray> message = BuildHandoffMessage(commandLine, CurrentFolder());
    if (message && message->size() > kHandoffMaxBytes)
        return HandoffOutcome::PathTooLong;

    std::this_thread::sleep_for(timing.initialWait);
    UniqueFd connection;
    for (int attempt = 0; attempt < timing.attempts && !connection.IsValid(); ++attempt) {
        connection = ConnectHandoff(socketPath);
        if (!connection.IsValid())
            std::this_thread::sleep_for(timing.retryInterval);
    }
    if (!connection.IsValid())
        return HandoffOutcome::NoAnswer;
    if (!message)
        return HandoffOutcome::Done;
    if (!SendHandoffMessage(connection, *message) || !WaitForHandoffTaken(connection, deadline))
        return HandoffOutcome::NoAnswer;
    return HandoffOutcome::Done;
}

const char* HandoffFailureLine(HandoffOutcome outcome)
{
    switch (outcome) {
    case HandoffOutcome::Done:
        break;
    case HandoffOutcome::NoAnswer:
        return "another Kadrel is running but did not answer; nothing was handed over";
    case HandoffOutcome::PathTooLong:
        return "the path is too long to hand to the running Kadrel; nothing was handed over";
    }
    return nullptr;
}
