// The privileged helper: started as root by the system bus when a client
// first calls it (through systemd where there is one), it serves until it
// has been idle for IdleExit, then gives its name back and exits, so no
// daemon stays behind.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "BoundedBus.h"
#include "HelperService.h"
#include "SdEvent.h"
#include "ServedPorts.h"
#include "platform/linux/HelperProtocol.h"

using namespace std::chrono;

namespace {

constexpr auto IdleExit = seconds(20);

int Fail(const char* what, int error)
{
    std::fprintf(stderr, "qxport-helper: %s: %s\n", what, std::strerror(-error));
    return 1;
}

std::uint64_t Microseconds(steady_clock::duration duration)
{
    return static_cast<std::uint64_t>(duration_cast<microseconds>(duration).count());
}

// Looks again when the idle time could have run out; ends the loop once it has.
int OnIdleCheck(sd_event_source* source, std::uint64_t, void* service)
{
    const auto idle = static_cast<const HelperService*>(service)->idleFor();
    if (idle >= IdleExit)
        return sd_event_exit(sd_event_source_get_event(source), 0);
    sd_event_source_set_time_relative(source, Microseconds(IdleExit - idle));
    return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
}

}  // namespace

int main()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "qxport-helper: runs as root only, started by the system bus\n");
        return 1;
    }
    sd_event* rawEvent = nullptr;
    int result = sd_event_new(&rawEvent);
    if (result < 0)
        return Fail("cannot make an event loop", result);
    const EventLoop event(rawEvent);
    BoundedBus bus;
    if ((result = bus.Open()) < 0)
        return Fail("cannot connect to the system bus", result);
    HelperService service(bus.get(), event.get(), ServedPorts());
    if ((result = service.Publish()) < 0)
        return Fail("cannot publish the helper object", result);
    if ((result = sd_bus_request_name(bus.get(), platform::linuxos::helperbus::BusName, 0)) < 0)
        return Fail("cannot take the helper's bus name", result);
    if ((result = sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL)) < 0
        || (result = sd_bus_set_exit_on_disconnect(bus.get(), 1)) < 0)
        return Fail("cannot watch the system bus", result);
    sd_event_source* rawIdle = nullptr;
    if ((result = sd_event_add_time_relative(event.get(), &rawIdle, CLOCK_MONOTONIC, Microseconds(IdleExit), 0,
                                             OnIdleCheck, &service))
        < 0)
        return Fail("cannot set the idle timer", result);
    const EventSource idle(rawIdle);
    // The loop ends with an error when the bus goes away.
    if ((result = sd_event_loop(event.get())) < 0)
        return Fail("lost the system bus", result);
    // Calls that arrive once the name is given back start a new helper.
    sd_bus_release_name(bus.get(), platform::linuxos::helperbus::BusName);
    while (sd_bus_process(bus.get(), nullptr) > 0) {
    }
    return 0;
}
