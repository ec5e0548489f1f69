#pragma once
// The ends that have been signalled and wait for their process to be gone:
// each call is answered once its pidfd turns readable (the process has
// ended, its sockets closed), or with an error after MaxWait, without
// holding up the bus loop meanwhile.

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <chrono>
#include <map>
#include <memory>

#include "SdEvent.h"
#include "platform/linux/UniqueFd.h"

class EndWaits {
public:
    static constexpr auto MaxWait = std::chrono::seconds(2);
    // The end call, held until it is answered.
    using Call = std::shared_ptr<sd_bus_message>;

    explicit EndWaits(sd_event* event) : event_(event) {}
    EndWaits(const EndWaits&) = delete;
    EndWaits& operator=(const EndWaits&) = delete;

    // Answers call when the process behind pidfd ends; false when it cannot
    // be waited for.
    bool Wait(Call call, platform::linuxos::UniqueFd pidfd, unsigned pid);
    std::size_t pending() const { return waits_.size(); }

private:
    struct Waiting {
        EndWaits* waits;
        std::uint64_t id;
        Call call;
        unsigned pid;
        platform::linuxos::UniqueFd pidfd;
        EventSource ended;
        EventSource timeout;
    };
    static int OnEnded(sd_event_source* source, int fd, std::uint32_t events, void* waiting);
    static int OnTimeout(sd_event_source* source, std::uint64_t usec, void* waiting);
    void Answer(Waiting& waiting, bool ended);

    sd_event* event_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Waiting>> waits_;
};
