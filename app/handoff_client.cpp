#include "app/handoff_client.h"

#include <thread>

#include "platform/command_line_string.h"
#include "platform/current_folder.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"

HandoffPlan PlanHandoff(const QStringList& arguments, const QString& workingFolder)
{
    HandoffPlan plan;
    plan.otherwise = arguments.isEmpty() ? HandoffOutcome::NoPath : HandoffOutcome::NotOnePath;
    const QString commandLine = CommandLineFromArguments(arguments);
    if (commandLine.isEmpty() || commandLine.front() != u'"')
        return plan; // a knock, nothing written
    // Without the first and the last character, whatever the last one is.
    QString path = commandLine.mid(1, std::max<qsizetype>(commandLine.size() - 2, 0));
    // The text is quoted as a whole only for one argument; then it is that argument.
    if (arguments.size() == 1 && !path.isEmpty())
        plan.otherwise = HandoffOutcome::NoAnswer;
    if (!path.isEmpty() && !path.startsWith(u'/')) {
        // The running instance would read it against its own folder.
        if (workingFolder.isEmpty())
            return {false, std::nullopt, HandoffOutcome::NoWorkingFolder};
        // Joined, not cleaned: "dir/../a.jpg" must name what it names here.
        path =
            workingFolder + (workingFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
    }
    // A cut path could name another file or folder: it is not sent at all.
    plan.message = EncodeHandoffMessage(path);
    if (plan.message->size() > kHandoffMaxBytes)
        return {false, std::nullopt, HandoffOutcome::PathTooLong};
    return plan;
}

HandoffOutcome HandOffToRunningInstance(const QStringList& arguments,
                                        const std::filesystem::path& socketPath,
                                        const HandoffTiming& timing)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + timing.initialWait + timing.attempts * timing.retryInterval;
    const HandoffPlan plan = PlanHandoff(arguments, CurrentFolder());
    if (!plan.knock)
        return plan.otherwise;

    std::this_thread::sleep_for(timing.initialWait);
    UniqueFd connection;
    for (int attempt = 0; attempt < timing.attempts && !connection.IsValid(); ++attempt) {
        connection = ConnectHandoff(socketPath);
        if (!connection.IsValid())
            std::this_thread::sleep_until(std::min(Clock::now() + timing.retryInterval, deadline));
    }
    if (!connection.IsValid() || !plan.message ||
        !SendHandoffMessage(connection, *plan.message, deadline))
        return plan.otherwise;
    // A path the window listed was handed over, even one cut out of several words.
    switch (WaitForHandoffAnswer(connection, deadline)) {
    case HandoffAnswer::Taken:
        return HandoffOutcome::Taken;
    case HandoffAnswer::Closing:
        return HandoffOutcome::Closing;
    case HandoffAnswer::None:
        break;
    }
    return plan.otherwise;
}

const char* HandoffFailureLine(HandoffOutcome outcome)
{
    switch (outcome) {
    case HandoffOutcome::Taken:
        break;
    case HandoffOutcome::NoPath:
        return "another Kadrel is running; no path was given to hand over to it";
    case HandoffOutcome::NotOnePath:
        return "another Kadrel is running and takes one path, not switches or several words; "
               "nothing was handed over";
    case HandoffOutcome::NoWorkingFolder:
        return "the working folder is gone, so a relative path cannot be handed to the running "
               "Kadrel; nothing was handed over";
    case HandoffOutcome::PathTooLong:
        return "the path is too long to hand to the running Kadrel; nothing was handed over";
    case HandoffOutcome::NoAnswer:
        return "another Kadrel is running but did not answer; nothing was handed over";
    case HandoffOutcome::Closing:
        return "the running Kadrel is closing; nothing was handed over";
    }
    return nullptr;
}
