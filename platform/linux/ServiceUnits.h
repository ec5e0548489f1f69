#pragma once
// The systemd service unit of a process, from the text of /proc/PID/cgroup.

#include <optional>
#include <string>
#include <string_view>

namespace platform::linuxos {

// The unit of systemd's hierarchy (the unified one, "0::", or the named
// "name=systemd" one of a legacy system) whose path's deepest component is
// a service: "/system.slice/foo.service/payload" gives foo.service, a user
// manager's service its own unit, a session's scope none.
std::optional<std::string> ServiceUnitOfCgroup(std::string_view cgroupText);

}  // namespace platform::linuxos
