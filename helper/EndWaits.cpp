/*
 * Holds each signalled end call until its process's pidfd turns readable or MaxWait passes,
 * whichever event source fires first on the sd-event loop. Each wait is keyed by an id that grows
 * with each call, so Answer can extract its record and reply once.
 */
#include "EndWaits.h"

#include <sys/epoll.h>

#include <ctime>

#include "platform/linux/HelperProtocol.h"

bool EndWaits::Wait(Call call, platform::linuxos::UniqueFd pidfd, unsigned pid)
{
    const std::uint64_t id = ++nextId_;
    auto waiting = std::make_unique<Waiting>(Waiting{this, id, std::move(call), pid, std::move(pidfd), nullptr, nullptr});
    sd_event_source* ended = nullptr;
    sd_event_source* timeout = nullptr;
    const auto waitUs = std::chrono::duration_cast<std::chrono::microseconds>(MaxWait).count();
    // On a false return the record is freed here and the call is left unanswered, for the caller
    // to answer itself, as EndNow does.
    if (sd_event_add_io(event_, &ended, waiting->pidfd.get(), EPOLLIN, OnEnded, waiting.get()) < 0)
        return false;
    waiting->ended.reset(ended);
    if (sd_event_add_time_relative(event_, &timeout, CLOCK_MONOTONIC, waitUs, 0, OnTimeout, waiting.get()) < 0)
        return false;
    waiting->timeout.reset(timeout);
    waits_.emplace(id, std::move(waiting));
    return true;
}

int EndWaits::OnEnded(sd_event_source*, int, std::uint32_t, void* waiting)
{
    auto& self = *static_cast<Waiting*>(waiting);
    self.waits->Answer(self, true);
    return 0;
}

int EndWaits::OnTimeout(sd_event_source*, std::uint64_t, void* waiting)
{
    auto& self = *static_cast<Waiting*>(waiting);
    self.waits->Answer(self, false);
    return 0;
}

// A process that outlives its SIGKILL this long is stuck in the kernel: the
// caller is told that it did not end, not that it did.
void EndWaits::Answer(Waiting& waiting, bool ended)
{
    // The record is extracted before replying. The record, with its pidfd and both sources, is
    // freed when node leaves scope after the reply.
    const auto node = waits_.extract(waiting.id);
    const Waiting& done = *node.mapped();
    if (ended)
        sd_bus_reply_method_return(done.call.get(), "");
    else
        sd_bus_reply_method_errorf(done.call.get(), SD_BUS_ERROR_FAILED,
                                   "process %u has not ended within two seconds of its signal", done.pid);
}
