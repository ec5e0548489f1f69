// A child for the tests of who holds a socket. It sets up one scene of
// processes, threads and sockets on loopback ports the system picks free, and
// goes through the scene's steps one at a time. After each step it writes one
// line naming, for every port of the scene, exactly the processes that hold it:
//   PORT:PID,PID PORT:PID PORT:
// and waits for one byte from the test before the next step. At the end it
// ends every process of the scene, closes its own sockets, writes a last such
// line with no holder on any port, and then "end".
//
//   socket_scenes SCENE tcp|udp   one scene (see Scenes below)
//   socket_scenes churn           opens and closes sockets on ports of its own
//                                 at a high rate until its input closes
//
// Every process of a scene descends from this one, which takes in orphans
// (child subreaper) and reaps nothing before the end, so that an id it holds a
// pidfd for can name no other process. The processes also end with it or after
// a minute.

#include <linux/io_uring.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/Pidfd.h"
#include "platform/linux/UniqueFd.h"
#include "support/DescriptorPassing.h"
#include "support/SocketChildren.h"

using platform::linuxos::UniqueFd;

namespace {

constexpr int AnswerTimeoutMs = 10000;
constexpr unsigned LifetimeSeconds = 60;

bool tcp = false;
pid_t driver = 0;  // this process, which alone ends the scene
std::vector<UniqueFd> sceneProcesses;  // pidfds of every process of the scene
std::set<std::uint16_t> scenePorts;

void WriteText(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

// Ends and reaps every process of the scene.
void EndScene()
{
    for (const UniqueFd& process : sceneProcesses)
        pidfd_send_signal(process.get(), SIGKILL, nullptr, 0);
    sceneProcesses.clear();
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

[[noreturn]] void Fail(const std::string& what)
{
    const std::string reason = std::strerror(errno);
    if (::getpid() == driver)
        EndScene();
    WriteText(STDERR_FILENO, "socket_scenes: " + what + " (" + reason + ")\n");
    ::_exit(1);
}

void Track(pid_t pid)
{
    UniqueFd process(pidfd_open(pid, 0));
    if (!process)
        Fail("no pidfd for " + std::to_string(pid));
    sceneProcesses.push_back(std::move(process));
}

// A socket on 127.0.0.1 and a port the system picks, listening if a stream.
UniqueFd Bound(bool stream)
{
    UniqueFd socket = stream ? sockettest::Listener() : sockettest::BoundIpv4(SOCK_DGRAM, "127.0.0.1");
    if (!socket)
        Fail("cannot bind a loopback socket");
    return socket;
}

// One of the scene's kind.
UniqueFd Bound() { return Bound(tcp); }

// The holders of each port after a step; the test checks them, then says go on.
using Holders = std::map<int, std::set<pid_t>>;

void Step(const Holders& holders)
{
    std::string line;
    for (const auto& [port, pids] : holders) {
        scenePorts.insert(static_cast<std::uint16_t>(port));
        line += (line.empty() ? "" : " ") + std::to_string(port) + ':';
        std::string separator;
        for (const pid_t pid : pids) {
            line += separator + std::to_string(pid);
            separator = ",";
        }
    }
    WriteText(STDOUT_FILENO, line + '\n');
    char go;
    if (::read(STDIN_FILENO, &go, 1) != 1) {
        EndScene();
        ::_exit(0);  // the test stopped early
    }
}

// --- processes of a scene ----------------------------------------------------

// The two ends a process of the scene is driven through.
struct Channel {
    int commands;  // read end: one byte per command
    int answers;   // write end: one int per answer
};

void Answer(const Channel& channel, int value)
{
    if (::write(channel.answers, &value, sizeof value) != sizeof value)
        ::_exit(1);
}

// Carries out commands, sleeping in read() between them, until the input ends.
[[noreturn]] void Serve(const Channel& channel, const std::function<int(char)>& act)
{
    char command;
    while (::read(channel.commands, &command, 1) == 1)
        Answer(channel, act(command));
    ::_exit(0);
}

// A child process of the scene that runs body; the driving side of it.
class Agent {
public:
    explicit Agent(const std::function<void(const Channel&)>& body)
    {
        int commands[2], answers[2];
        if (::pipe(commands) != 0 || ::pipe(answers) != 0)
            Fail("no pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            Fail("cannot fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::alarm(LifetimeSeconds);
            ::close(commands[1]);
            ::close(answers[0]);
            body({commands[0], answers[1]});
            ::_exit(0);
        }
        Track(pid_);
        ::close(commands[0]);
        ::close(answers[1]);
        commands_ = UniqueFd(commands[1]);
        answers_ = UniqueFd(answers[0]);
    }

    pid_t pid() const { return pid_; }

    void Send(char command)
    {
        if (::write(commands_.get(), &command, 1) != 1)
            Fail("agent gone");
    }

    int Receive()
    {
        pollfd readable{answers_.get(), POLLIN, 0};
        int value = 0;
        if (::poll(&readable, 1, AnswerTimeoutMs) != 1
            || ::read(answers_.get(), &value, sizeof value) != sizeof value)
            Fail("no answer from " + std::to_string(pid_));
        return value;
    }

    int Tell(char command)
    {
        Send(command);
        return Receive();
    }

private:
    pid_t pid_ = -1;
    UniqueFd commands_, answers_;
};

// The state letter of /proc/PID/stat (of the thread group leader).
char StateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

void AwaitState(pid_t pid, char state)
{
    for (int attempt = 0; attempt < 5000 && StateOf(pid) != state; ++attempt)
        ::usleep(1000);
    if (StateOf(pid) != state)
        Fail(std::to_string(pid) + " never reached state " + state);
}

// Opens a socket on command 'o' (answer: its port), closes it on 'c'.
std::function<int(char)> OpenAndClose()
{
    return [fd = -1](char command) mutable -> int {
        if (command == 'o') {
            fd = Bound().release();
            return sockettest::LocalPort(fd);
        }
        ::close(fd);
        fd = -1;
        return 0;
    };
}

// --- scenes --------------------------------------------------------------

// This process holds a socket, then forks: parent and child both hold it,
// then the parent closes it.
void Fork()
{
    UniqueFd socket = Bound();
    const int port = sockettest::LocalPort(socket.get());
    const pid_t self = ::getpid();
    Step({{port, {self}}});
    const Agent child([](const Channel& channel) { Serve(channel, [](char) { return 0; }); });
    Step({{port, {self, child.pid()}}});
    socket = UniqueFd();
    Step({{port, {child.pid()}}});
}

// A child that got the socket by fork closes it; the parent keeps it.
void CloseByOne()
{
    UniqueFd socket = Bound();
    const int port = sockettest::LocalPort(socket.get());
    const int fd = socket.get();
    Agent child([fd](const Channel& channel) {
        Serve(channel, [fd](char) { return ::close(fd); });
    });
    Step({{port, {::getpid(), child.pid()}}});
    child.Tell('c');
    Step({{port, {::getpid()}}});
}

[[noreturn]] int SleepForever(void* = nullptr)
{
    ::alarm(LifetimeSeconds);
    for (;;)
        ::pause();
}

// A process that shares the calling thread's descriptor table (clone with
// CLONE_FILES, not CLONE_THREAD) and runs body. Without CLONE_VM it runs on
// its own copy of the stack memory.
pid_t CloneSharing(int flags, int (*body)(void*), void* argument = nullptr)
{
    static char stacks[2][64 * 1024];
    static int next = 0;
    char* stack = stacks[next++ % 2];
    return ::clone(body, stack + sizeof stacks[0], CLONE_FILES | flags | SIGCHLD, argument);
}

// How a sleeping process comes to share the table of the process that acts.
enum class Sharing {
    Child,        // a child of the actor
    Sibling,      // made by the actor with CLONE_PARENT: a child of the actor's parent
    ThreadTable,  // a child of an actor's thread that has a table of its own
    AfterLeader,  // a child of an actor's thread after the actor's main thread ended
    Chain,        // the child of the actor's child, which then ends
};

// The middle of a chain: makes the sleeper, tells its id, ends when told.
int ChainMiddle(void* pipeEnds)
{
    const auto* ends = static_cast<const int*>(pipeEnds);  // where to tell, where to hear
    const pid_t sleeper = CloneSharing(0, SleepForever);
    if (::write(ends[0], &sleeper, sizeof sleeper) != sizeof sleeper)
        ::_exit(1);
    char go;
    while (::read(ends[1], &go, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// Runs in the actor's thread that uses the table to be shared: answers with
// the sharers' ids (the chain's middle, then the sleeper), then opens a
// socket on 'o', forks a plain child that keeps copies of the descriptors
// on 'f', closes the first socket on 'c', lets the chain's middle end on
// 'm', and ends the actor on 'x'.
void ActShared(const Channel& channel, Sharing sharing)
{
    int middleEnd[2], sleeperId[2];
    if (::pipe(middleEnd) != 0 || ::pipe(sleeperId) != 0)
        ::_exit(1);
    int middleArgument[2] = {sleeperId[1], middleEnd[0]};
    if (sharing == Sharing::Chain) {
        Answer(channel, CloneSharing(0, ChainMiddle, middleArgument));
        pid_t sleeper = 0;
        if (::read(sleeperId[0], &sleeper, sizeof sleeper) != sizeof sleeper)
            ::_exit(1);
        Answer(channel, sleeper);
    } else {
        Answer(channel, 0);
        Answer(channel, CloneSharing(sharing == Sharing::Sibling ? CLONE_PARENT : 0, SleepForever));
    }
    std::vector<int> sockets;
    Serve(channel, [&](char command) -> int {
        switch (command) {
        case 'o':
            sockets.push_back(Bound().release());
            return sockettest::LocalPort(sockets.back());
        case 'f': {
            const pid_t copy = ::fork();
            if (copy == 0)
                SleepForever();
            return copy;
        }
        case 'c':
            return ::close(sockets.front());
        case 'm':
            return ::write(middleEnd[1], "x", 1) == 1 ? 0 : -1;
        default:
            ::_exit(0);
        }
    });
}

// A process opens sockets in a descriptor table that a sleeping process
// shares (made as sharing says), lets a plain child copy them, closes one
// while that child keeps it, opens another and ends: after every step the
// sleeper holds exactly what the table holds.
void SharedTable(Sharing sharing)
{
    Agent actor([sharing](const Channel& channel) {
        switch (sharing) {
        case Sharing::ThreadTable:
        case Sharing::AfterLeader:
            std::thread([channel, sharing] {
                if (sharing == Sharing::ThreadTable && ::unshare(CLONE_FILES) != 0)
                    ::_exit(1);
                if (sharing == Sharing::AfterLeader)
                    AwaitState(::getpid(), 'Z');
                ActShared(channel, sharing);
            }).detach();
            if (sharing == Sharing::AfterLeader)
                ::syscall(SYS_exit, 0);  // the leader alone; the thread makes the sleeper after this
            SleepForever();
        default:
            ActShared(channel, sharing);
        }
    });
    const pid_t middle = actor.Receive();
    if (middle != 0)
        Track(middle);
    const pid_t sleeper = actor.Receive();
    if (sleeper <= 0)
        Fail("clone(CLONE_FILES) refused");
    Track(sleeper);
    AwaitState(sleeper, 'S');
    const pid_t a = actor.pid();
    const int first = actor.Tell('o');
    if (middle != 0) {
        Step({{first, {a, middle, sleeper}}});
        actor.Tell('m');
        AwaitState(middle, 'Z');
    }
    Step({{first, {a, sleeper}}});
    const pid_t copy = actor.Tell('f');
    Track(copy);
    AwaitState(copy, 'S');
    Step({{first, {a, sleeper, copy}}});
    actor.Tell('c');
    Step({{first, {copy}}});
    const int second = actor.Tell('o');
    Step({{first, {copy}}, {second, {a, sleeper}}});
    actor.Send('x');
    AwaitState(a, 'Z');
    Step({{first, {copy}}, {second, {sleeper}}});
}

// A thread that never blocks takes a socket and drops it again, while the
// process's main thread sleeps.
void SpinningThread()
{
    Agent spinner([](const Channel& channel) {
        std::atomic<char> wanted{0};
        std::atomic<int> done{-1};
        std::thread([&] {
            auto act = OpenAndClose();
            for (;;)
                if (const char command = wanted.exchange(0))
                    done = act(command);
        }).detach();
        Serve(channel, [&](char command) {
            done = -1;
            wanted = command;
            while (done < 0)
                ::sched_yield();
            return done.load();
        });
    });
    const int port = spinner.Tell('o');
    Step({{port, {spinner.pid()}}});
    spinner.Tell('c');
    Step({{port, {}}});
}

// The main thread has ended (a zombie leader) while another thread holds
// sockets: one opened before the leader ended, one after.
void ZombieLeader()
{
    Agent process([](const Channel& channel) {
        const int first = Bound().release();
        std::thread([channel] { Serve(channel, OpenAndClose()); }).detach();
        Answer(channel, sockettest::LocalPort(first));
        ::syscall(SYS_exit, 0);  // the leader alone
    });
    const int first = process.Receive();
    AwaitState(process.pid(), 'Z');
    Step({{first, {process.pid()}}});
    const int second = process.Tell('o');
    Step({{first, {process.pid()}}, {second, {process.pid()}}});
}

// A thread with a descriptor table of its own (unshare(CLONE_FILES)) opens a
// socket that only that table holds, then closes it.
void ThreadTable()
{
    Agent process([](const Channel& channel) {
        std::thread([channel] {
            if (::unshare(CLONE_FILES) != 0)
                ::_exit(1);
            Serve(channel, OpenAndClose());
        }).detach();
        for (;;)
            ::pause();
    });
    const int port = process.Tell('o');
    Step({{port, {process.pid()}}});
    process.Tell('c');
    Step({{port, {}}});
}

// One process sends its socket over a unix socket (SCM_RIGHTS) to another,
// which takes it with recvmsg(); then the sender closes its descriptor.
void PassedDescriptor()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0)
        Fail("no socketpair");
    const UniqueFd sendEnd(pair[0]), receiveEnd(pair[1]);
    Agent receiver([&](const Channel& channel) {
        Serve(channel, [&](char) { return sockettest::ReceiveDescriptor(receiveEnd.get()) >= 0 ? 0 : -1; });
    });
    Agent sender([&](const Channel& channel) {
        int socket = -1;
        Serve(channel, [&](char command) -> int {
            if (command == 'o') {
                socket = Bound().release();
                return sockettest::LocalPort(socket);
            }
            if (command == 'c')
                return ::close(socket);
            return sockettest::SendDescriptor(sendEnd.get(), socket) ? 0 : -1;
        });
    });
    const int port = sender.Tell('o');
    Step({{port, {sender.pid()}}});
    receiver.Send('r');
    if (sender.Tell('s') != 0 || receiver.Receive() != 0)
        Fail("descriptor not passed");
    Step({{port, {sender.pid(), receiver.pid()}}});
    sender.Tell('c');
    Step({{port, {receiver.pid()}}});
}

// What keeps a socket without its descriptor: a registered file of an
// io_uring instance, or (stream sockets only) a memory mapping.
struct KeptWithoutDescriptor {
    bool ring;
    int ringFd = -1;
    void* mapping = MAP_FAILED;

    // 0 once the socket is kept.
    int Keep(int socket)
    {
        if (ring) {
            ringFd = static_cast<int>(::syscall(SYS_io_uring_setup, 4, &parameters));
            return ringFd >= 0 ? static_cast<int>(::syscall(SYS_io_uring_register, ringFd, IORING_REGISTER_FILES, &socket, 1))
                               : -1;
        }
        mapping = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, socket, 0);
        return mapping == MAP_FAILED ? -1 : 0;
    }
    int LetGo() { return ring ? ::close(ringFd) : ::munmap(mapping, 4096); }

    io_uring_params parameters{};
};

// A process keeps its socket without its descriptor and closes the
// descriptor; then it lets the ring or the mapping go, which frees the socket.
void HeldWithoutDescriptor(bool ring)
{
    Agent holder([ring](const Channel& channel) {
        int socket = -1;
        KeptWithoutDescriptor kept{ring};
        Serve(channel, [&](char command) -> int {
            switch (command) {
            case 'o':
                socket = Bound().release();
                return sockettest::LocalPort(socket);
            case 'k':
                return kept.Keep(socket);
            case 'c':
                return ::close(socket);
            default:
                return kept.LetGo();
            }
        });
    });
    const int port = holder.Tell('o');
    Step({{port, {holder.pid()}}});
    if (holder.Tell('k') != 0)
        Fail(ring ? "no io_uring instance with a registered file" : "socket not mapped");
    holder.Tell('c');
    Step({{port, {holder.pid()}}});
    holder.Tell('r');
    Step({{port, {}}});
}

// One process keeps the socket without a descriptor, another holds it by
// its descriptor: both are listed; once the second has ended, the first is.
void BesideDescriptor(bool ring)
{
    UniqueFd socket = Bound();
    const int port = sockettest::LocalPort(socket.get());
    const int fd = socket.get();
    Agent keeper([ring, fd](const Channel& channel) {
        KeptWithoutDescriptor kept{ring};
        Serve(channel, [&](char command) -> int {
            return command == 'k' ? (kept.Keep(fd) == 0 ? ::close(fd) : -1) : kept.LetGo();
        });
    });
    Agent user([](const Channel& channel) { Serve(channel, [](char) -> int { ::_exit(0); }); });
    socket = UniqueFd();
    if (keeper.Tell('k') != 0)
        Fail(ring ? "no io_uring instance with a registered file" : "socket not mapped");
    Step({{port, {keeper.pid(), user.pid()}}});
    user.Send('x');
    AwaitState(user.pid(), 'Z');
    Step({{port, {keeper.pid()}}});
    keeper.Tell('r');
    Step({{port, {}}});
}

// Sockets of both kinds on ports of their own, opened in batches of changing
// size and closed again, so that the tables grow and shrink all the time.
int Churn()
{
    WriteText(STDOUT_FILENO, "ready\n");
    std::vector<UniqueFd> batch;
    for (unsigned round = 0;; ++round) {
        const unsigned size = 1 + round * 37 % 200;
        for (unsigned i = 0; i < size; ++i)
            batch.push_back(Bound(round % 2 == 0));
        batch.clear();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) != 0)
            return 0;
    }
}

const std::map<std::string, void (*)()> Scenes = {
    {"fork", Fork},
    {"close-by-one", CloseByOne},
    {"shared-table", [] { SharedTable(Sharing::Child); }},
    {"sibling-table", [] { SharedTable(Sharing::Sibling); }},
    {"thread-table-child", [] { SharedTable(Sharing::ThreadTable); }},
    {"after-leader-child", [] { SharedTable(Sharing::AfterLeader); }},
    {"chain-table", [] { SharedTable(Sharing::Chain); }},
    {"spinning-thread", SpinningThread},
    {"zombie-leader", ZombieLeader},
    {"thread-table", ThreadTable},
    {"passed-descriptor", PassedDescriptor},
    {"ring-file", [] { HeldWithoutDescriptor(true); }},
    {"mapped-socket", [] { HeldWithoutDescriptor(false); }},
    {"ring-file-beside-descriptor", [] { BesideDescriptor(true); }},
    {"mapped-beside-descriptor", [] { BesideDescriptor(false); }},
};

}  // namespace

int main(int argc, char** argv)
{
    ::alarm(LifetimeSeconds);
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string(argv[1]) == "churn")
        return Churn();
    const auto scene = argc == 3 ? Scenes.find(argv[1]) : Scenes.end();
    const std::string kind = argc == 3 ? argv[2] : "";
    if (scene == Scenes.end() || (kind != "tcp" && kind != "udp")) {
        WriteText(STDERR_FILENO, "usage: socket_scenes SCENE tcp|udp | churn\n");
        return 2;
    }
    tcp = kind == "tcp";
    driver = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        Fail("cannot take in orphans");
    scene->second();
    EndScene();
    Holders released;
    for (const std::uint16_t port : scenePorts)
        released[port];
    Step(released);
    WriteText(STDOUT_FILENO, "end\n");
    return 0;
}
