#pragma once
// A control group of a test's own that freezes a child of the test, as a
// paused container's processes are frozen: a signal sent to it stays pending
// until the group is thawed. Either the freezer of cgroup v1 or cgroup v2's
// cgroup.freeze, each in the group this process is in. At the end of its
// scope the group is thawed (the pending signal then takes effect), and the
// group is removed once empty.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace sockettest {

class FrozenGroup {
public:
    enum class Kind { V1Freezer, V2Freeze };

    FrozenGroup(Kind kind, pid_t pid) : kind_(kind), pid_(pid)
    {
        parent_ = ParentGroup(kind);
        if (parent_.empty()) {
            problem_ = kind == Kind::V1Freezer ? "this machine mounts no cgroup v1 freezer"
                                               : "this machine mounts no cgroup v2 hierarchy";
            return;
        }
        path_ = parent_ + "/qxport-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid);
        if (::mkdir(path_.c_str(), 0755) != 0) {
            problem_ = "cannot make a group under " + parent_ + " (needs root)";
            path_.clear();
            return;
        }
        if (!Write(path_ + "/cgroup.procs", std::to_string(pid))
            || !Write(path_ + (kind == Kind::V1Freezer ? "/freezer.state" : "/cgroup.freeze"),
                      kind == Kind::V1Freezer ? "FROZEN" : "1")) {
            problem_ = "cannot move the child into " + path_ + " or freeze it";
            return;
        }
        frozen_ = AwaitState(true);
        if (!frozen_)
            problem_ = "the group never reported itself frozen";
    }
    ~FrozenGroup()
    {
        if (path_.empty())
            return;
        Write(path_ + (kind_ == Kind::V1Freezer ? "/freezer.state" : "/cgroup.freeze"),
              kind_ == Kind::V1Freezer ? "THAWED" : "0");
        // A child the thaw did not end goes back to the group it came from.
        Write(parent_ + "/cgroup.procs", std::to_string(pid_));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::rmdir(path_.c_str()) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FrozenGroup(const FrozenGroup&) = delete;
    FrozenGroup& operator=(const FrozenGroup&) = delete;

    bool frozen() const { return frozen_; }
    const std::string& problem() const { return problem_; }

private:
    // The group of this process in that hierarchy, as a folder; empty when
    // the machine does not mount it.
    static std::string ParentGroup(Kind kind)
    {
        const std::string mount = kind == Kind::V1Freezer ? "/sys/fs/cgroup/freezer"
            : Exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup"
                                                          : "/sys/fs/cgroup/unified";
        // Only cgroup v2 has subtree_control.
        if (!Exists(mount + "/cgroup.procs") || (kind == Kind::V2Freeze) != Exists(mount + "/cgroup.subtree_control"))
            return {};
        std::ifstream groups("/proc/self/cgroup");
        for (std::string line; std::getline(groups, line);) {
            // "ID:CONTROLLERS:PATH"; cgroup v2 is "0::PATH".
            const auto first = line.find(':'), second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            if ((kind == Kind::V1Freezer && controllers == "freezer") || (kind == Kind::V2Freeze && controllers.empty()))
                return mount + (line.substr(second + 1) == "/" ? "" : line.substr(second + 1));
        }
        return {};
    }
    static bool Exists(const std::string& path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    }
    static bool Write(const std::string& path, const std::string& text)
    {
        std::ofstream file(path);
        file << text << std::flush;
        return static_cast<bool>(file);
    }
    bool AwaitState(bool frozen) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream state(path_ + (kind_ == Kind::V1Freezer ? "/freezer.state" : "/cgroup.events"));
            std::stringstream text;
            text << state.rdbuf();
            const bool now = kind_ == Kind::V1Freezer ? text.str().starts_with("FROZEN")
                                                      : text.str().find("frozen 1") != std::string::npos;
            if (now == frozen)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Kind kind_;
    pid_t pid_;
    std::string parent_, path_, problem_;
    bool frozen_ = false;
};

}  // namespace sockettest
