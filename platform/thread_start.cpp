/*
 * Keeps at most one test rule that makes thread starts fail. FailingThreadStarts installs it under
 * g_lock and deletes it when it goes. BeforeStart, run before each start, checks it and throws the
 * fault it names.
 */
#include "platform/thread_start.h"

#include <cassert>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

namespace {

struct FailureRule {
    std::string role;
    ThreadStartFault fault;
    int skip;
    int count;
    int failed = 0;
};

std::mutex g_lock;
FailureRule* g_rule = nullptr; // under g_lock

} // namespace

void thread_start_detail::BeforeStart(std::string_view role)
{
    std::lock_guard lock(g_lock);
    FailureRule* rule = g_rule;
    if (!rule || (!rule->role.empty() && rule->role != role))
        return;
    // Matching starts first use up skip, then each fails while count is not zero. A negative count
    // never reaches zero, so every later start fails. Example: skip 1 and count 2 let the first
    // start run and fail the next two.
    if (rule->skip > 0) {
        --rule->skip;
        return;
    }
    if (rule->count == 0)
        return;
    if (rule->count > 0)
        --rule->count;
    ++rule->failed;
    if (rule->fault == ThreadStartFault::OutOfMemory)
        throw std::bad_alloc();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

FailingThreadStarts::FailingThreadStarts(std::string_view role, ThreadStartFault fault, int skip,
                                         int count)
{
    std::lock_guard lock(g_lock);
    assert(!g_rule);
    g_rule = new FailureRule{std::string(role), fault, skip, count};
}

FailingThreadStarts::~FailingThreadStarts()
{
    std::lock_guard lock(g_lock);
    delete g_rule;
    g_rule = nullptr;
}

int FailingThreadStarts::Failed() const
{
    std::lock_guard lock(g_lock);
    return g_rule->failed;
}
