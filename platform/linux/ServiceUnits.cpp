/*
 * Finds a process's systemd service from the text of its /proc cgroup file. SystemdPath picks the
 * hierarchy's path out of the file's lines, and ServiceUnitOfCgroup takes the deepest .service
 * component of that path. ServicesOfProcesses maps each distinct nonzero id to the unit found for
 * it.
 */
#include "ServiceUnits.h"

#include <array>
#include <cstdio>

#include "../ProcessServices.h"
#include "ProcFile.h"

namespace platform::linuxos {

namespace {

constexpr std::string_view ServiceSuffix = ".service";

// The path of systemd's hierarchy in the file: a legacy system's named one
// where there is one, else the unified one.
std::optional<std::string_view> SystemdPath(std::string_view text)
{
    std::optional<std::string_view> unified;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Each line is hierarchy-id:controllers:path; a line without two colons is skipped, and a
        // last line without a newline is still read.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // A named systemd hierarchy wins at once; a unified "0::" line is only remembered, so a
        // legacy line after it still takes its place.
        if (controllers == "name=systemd")
            return path;
        if (line.substr(0, first) == "0" && controllers.empty())
            unified = path;
    }
    return unified;
}

}  // namespace

std::optional<std::string> ServiceUnitOfCgroup(std::string_view cgroupText)
{
    const std::optional<std::string_view> path = SystemdPath(cgroupText);
    if (!path)
        return std::nullopt;
    std::optional<std::string> unit;
    std::string_view rest = *path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        // Each later match overwrites unit, so the deepest service wins; a bare ".service"
        // component is not counted.
        if (component.size() > ServiceSuffix.size() && component.ends_with(ServiceSuffix))
            unit = std::string(component);
    }
    return unit;
}

}  // namespace platform::linuxos

namespace platform {

std::map<DWORD, std::string> ServicesOfProcesses(std::span<const DWORD> processIds)
{
    std::map<DWORD, std::string> services;
    std::array<char, 4096> buffer;
    for (const DWORD pid : processIds) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/%u/cgroup", static_cast<unsigned>(pid));
        // Id 0 and repeated ids are skipped, so each process's file is read at most once.
        if (pid == 0 || services.contains(pid))
            continue;
        if (auto unit = linuxos::ServiceUnitOfCgroup(linuxos::ReadProcFile(AT_FDCWD, path, buffer)))
            services.emplace(pid, std::move(*unit));
    }
    return services;
}

}  // namespace platform
