/*
 * One process-wide hook, held atomically so it may be installed and called from any thread.
 */
#include "platform/handoff_steps.h"

#include <atomic>

namespace {
std::atomic<HandoffStepHook> g_hook{nullptr};
} // namespace

void SetHandoffStepHook(HandoffStepHook hook)
{
    g_hook.store(hook);
}

void PassHandoffStep(HandoffStep step)
{
    if (const HandoffStepHook hook = g_hook.load())
        hook(step);
}
