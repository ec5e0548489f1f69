// The privileged helper: started as root by the system bus when a client
// first calls it, it serves until it has been idle for IdleExit, then gives
// its name back and exits, so no daemon stays behind.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "HelperService.h"
#include "ServedPorts.h"
#include "platform/linux/HelperProtocol.h"
#include "platform/linux/SdBus.h"

using namespace std::chrono;
using platform::linuxos::BusConnection;

namespace {

constexpr auto IdleExit = seconds(20);

int Fail(const char* what, int error)
{
    std::fprintf(stderr, "qxport-helper: %s: %s\n", what, std::strerror(-error));
    return 1;
}

// Handles every message that is already queued.
int Drain(sd_bus* bus)
{
    int result;
    while ((result = sd_bus_process(bus, nullptr)) > 0) {
    }
    return result;
}

}  // namespace

int main()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "qxport-helper: runs as root only, started by the system bus\n");
        return 1;
    }
    sd_bus* raw = nullptr;
    int result = sd_bus_open_system(&raw);
    if (result < 0)
        return Fail("cannot connect to the system bus", result);
    const BusConnection bus(raw);
    HelperService service(bus.get(), ServedPorts());
    if ((result = service.Publish()) < 0)
        return Fail("cannot publish the helper object", result);
    if ((result = sd_bus_request_name(bus.get(), platform::linuxos::helperbus::BusName, 0)) < 0)
        return Fail("cannot take the helper's bus name", result);
    for (;;) {
        if ((result = Drain(bus.get())) < 0)
            return Fail("lost the system bus", result);
        const auto idle = steady_clock::now() - service.lastCall();
        if (idle >= IdleExit)
            break;
        const auto left = duration_cast<microseconds>(IdleExit - idle);
        if ((result = sd_bus_wait(bus.get(), static_cast<std::uint64_t>(left.count()))) < 0)
            return Fail("lost the system bus", result);
    }
    // Calls that arrive once the name is given back start a new helper.
    sd_bus_release_name(bus.get(), platform::linuxos::helperbus::BusName);
    Drain(bus.get());
    return 0;
}
