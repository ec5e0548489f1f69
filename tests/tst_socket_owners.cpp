// The owner map against a made-up /proc: what a walk takes from descriptor
// links, what each use checks, and which processes a walk reads again.

#include <QtTest>

#include <filesystem>
#include <fstream>

#include "platform/linux/SocketOwners.h"

using platform::DWORD;
using platform::linuxos::SocketOwners;
namespace fs = std::filesystem;

namespace {

// /proc/PID/fd/FD links and /proc/PID/task/TID/schedstat, as a test sets them.
class FakeProc {
public:
    const std::string& root() const { return root_; }

    void Link(DWORD pid, const std::string& fd, const std::string& target)
    {
        const fs::path link = fs::path(root_) / std::to_string(pid) / "fd" / fd;
        fs::create_directories(link.parent_path());
        fs::remove(link);
        fs::create_symlink(target, link);
        if (!fs::exists(fs::path(root_) / std::to_string(pid) / "task"))
            Ran(pid);
    }
    void Unlink(DWORD pid, const std::string& fd) { fs::remove(fs::path(root_) / std::to_string(pid) / "fd" / fd); }
    // The process's one thread has run: its scheduler statistics move.
    void Ran(DWORD pid)
    {
        const fs::path statistics = fs::path(root_) / std::to_string(pid) / "task" / std::to_string(pid) / "schedstat";
        fs::create_directories(statistics.parent_path());
        const int runs = ++runs_;
        std::ofstream(statistics) << runs << " 0 " << runs << "\n";
    }
    void Remove(DWORD pid) { fs::remove_all(fs::path(root_) / std::to_string(pid)); }
    void Make(const std::string& path, bool directory)
    {
        const fs::path where = fs::path(root_) / path;
        fs::create_directories(where.parent_path());
        if (directory)
            fs::create_directories(where);
        else
            std::ofstream(where) << "x";
    }

private:
    QTemporaryDir directory_;
    std::string root_ = directory_.path().toStdString();
    int runs_ = 0;
};

std::vector<DWORD> Pids(std::span<const DWORD> pids) { return {pids.begin(), pids.end()}; }

std::vector<std::vector<DWORD>> OwnersOf(SocketOwners& owners, const std::vector<std::uint32_t>& inodes)
{
    const auto lists = owners.Resolve(inodes);
    std::vector<std::vector<DWORD>> result;
    for (std::size_t i = 0; i < inodes.size(); ++i)
        result.push_back(Pids(lists.of(i)));
    return result;
}

using Owners = std::vector<std::vector<DWORD>>;

void Age() { std::this_thread::sleep_for(std::chrono::milliseconds(1010)); }

}  // namespace

class SocketOwnersTest : public QObject {
    Q_OBJECT

private slots:
    void aWalkTakesOnlyWellFormedSocketLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("isSocket");
        QTest::newRow("socket") << "socket:[5001]" << true;
        QTest::newRow("largest inode") << "socket:[4294967295]" << true;
        QTest::newRow("inode too large") << "socket:[4294967296]" << false;
        QTest::newRow("inode 0") << "socket:[0]" << false;
        QTest::newRow("no inode") << "socket:[]" << false;
        QTest::newRow("letters") << "socket:[5a01]" << false;
        QTest::newRow("sign") << "socket:[+5001]" << false;
        QTest::newRow("blank") << "socket:[ 5001]" << false;
        QTest::newRow("no closing bracket") << "socket:[5001" << false;
        QTest::newRow("text after it") << "socket:[5001]x" << false;
        QTest::newRow("pipe") << "pipe:[5001]" << false;
        QTest::newRow("file") << "/dev/null" << false;
        QTest::newRow("long path") << std::string(200, 'p').insert(0, "/").c_str() << false;
    }
    void aWalkTakesOnlyWellFormedSocketLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, isSocket);
        FakeProc proc;
        proc.Link(100, "3", target.toStdString());
        SocketOwners owners(proc.root());
        const std::uint32_t inode = target.contains("4294967295") ? 4294967295u : 5001u;
        QCOMPARE(OwnersOf(owners, {inode}), (Owners{isSocket ? std::vector<DWORD>{100} : std::vector<DWORD>{}}));
    }

    void aWalkPassesOverWhatIsNoProcessOrNoLongerThere()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        proc.Link(100, "not-a-number", "socket:[5002]");
        proc.Make("abc/fd/3", false);        // no process
        proc.Make("200/task/200", true);     // no descriptor table (gone half way)
        proc.Make("300/fd", false);          // a table that is no directory
        proc.Link(400, "3", "socket:[5003]");
        proc.Remove(400);
        proc.Make("400/fd/3", false);        // back, but with no threads: gone
        SocketOwners owners(proc.root());
        QCOMPARE(OwnersOf(owners, {5001, 5002, 5003}), (Owners{{100}, {}, {}}));
    }

    void aSocketHeldByManyIsOneEntryPerProcessLowestPidFirst()
    {
        FakeProc proc;
        proc.Link(300, "3", "socket:[5001]");
        proc.Link(100, "3", "socket:[5001]");
        proc.Link(100, "9", "socket:[5001]");  // dup'd
        proc.Link(200, "4", "socket:[5001]");
        proc.Link(200, "5", "socket:[5002]");
        SocketOwners owners(proc.root());
        const Owners expected{{100, 200, 300}, {200}, {}, {100, 200, 300}};
        QCOMPARE(OwnersOf(owners, {5001, 5002, 0, 5001}), expected);
        QCOMPARE(OwnersOf(owners, {5001, 5002, 0, 5001}), expected);  // from the map
        QCOMPARE(owners.walks(), std::uint64_t(1));
    }

    // Each use checks the holders against their descriptor tables, so a
    // holder that let go drops out at once, without a walk, while one that
    // still holds the socket through another descriptor stays.
    void aHolderThatLetGoDropsOutAtOnce()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        proc.Link(100, "6", "socket:[5001]");
        proc.Link(200, "4", "socket:[5001]");
        proc.Link(300, "5", "socket:[5001]");
        SocketOwners owners(proc.root());
        QCOMPARE(OwnersOf(owners, {5001}), (Owners{{100, 200, 300}}));

        proc.Link(100, "3", "socket:[7777]");  // descriptor 3 now names another socket
        proc.Unlink(200, "4");                 // closed
        proc.Remove(300);                      // ended
        QCOMPARE(OwnersOf(owners, {5001}), (Owners{{100}}));
        QCOMPARE(owners.walks(), std::uint64_t(1));
    }

    void aLiveSocketWithoutItsKnownHoldersForcesAWalk()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        SocketOwners owners(proc.root());
        QCOMPARE(OwnersOf(owners, {5001}), (Owners{{100}}));
        proc.Link(200, "3", "socket:[5001]");  // a new process took it over
        proc.Unlink(100, "3");
        QCOMPARE(OwnersOf(owners, {5001}), (Owners{{200}}));
        QCOMPARE(owners.walks(), std::uint64_t(2));
    }

    void aSocketUnknownToTheMapForcesAWalkOnlyOnce()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        SocketOwners owners(proc.root());
        OwnersOf(owners, {5001});
        proc.Link(100, "4", "socket:[5002]");
        proc.Ran(100);
        QCOMPARE(OwnersOf(owners, {5001, 5002, 9999}), (Owners{{100}, {100}, {}}));
        QCOMPARE(owners.walks(), std::uint64_t(2));
        // 9999 has no visible holder; it is remembered as such.
        for (int call = 0; call < 5; ++call)
            OwnersOf(owners, {5001, 5002, 9999});
        QCOMPARE(owners.walks(), std::uint64_t(2));
    }

    // A walk rereads a process only when it is new or one of its threads has
    // run since the last walk.
    void aWalkRereadsOnlyProcessesThatRanOrAreNew()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        proc.Link(200, "3", "socket:[5002]");
        SocketOwners owners(proc.root());
        OwnersOf(owners, {5001, 5002});
        QCOMPARE(owners.tablesRead(), std::uint64_t(2));

        Age();
        OwnersOf(owners, {5001, 5002});
        QCOMPARE(owners.tablesRead(), std::uint64_t(2));  // nobody ran

        proc.Link(200, "4", "socket:[5001]");  // received it, so it ran
        proc.Ran(200);
        proc.Link(300, "3", "socket:[5001]");  // a new process
        Age();
        QCOMPARE(OwnersOf(owners, {5001, 5002}), (Owners{{100, 200, 300}, {200}}));
        QCOMPARE(owners.tablesRead(), std::uint64_t(4));
    }

    void aReusedPidIsANewProcess()
    {
        FakeProc proc;
        proc.Link(100, "3", "socket:[5001]");
        SocketOwners owners(proc.root());
        OwnersOf(owners, {5001, 5002});
        // Process 100 ends; another one gets its id and, by chance, the same
        // scheduler statistics.
        proc.Remove(100);
        proc.Link(100, "3", "socket:[5002]");
        Age();
        QCOMPARE(OwnersOf(owners, {5001, 5002}), (Owners{{}, {100}}));
    }

    void aMissingProcRootGivesNoOwners()
    {
        SocketOwners owners("/nonexistent/proc");
        QCOMPARE(OwnersOf(owners, {5001, 0}), (Owners{{}, {}}));
    }
};

QTEST_GUILESS_MAIN(SocketOwnersTest)
#include "tst_socket_owners.moc"
