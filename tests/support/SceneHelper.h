#pragma once
// The scene helper (helpers/socket_scenes.cpp) as a child of a test, and what
// one lookup lists for a port, for the tests of who holds a socket.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>

#include "helpers/RealSystem.h"
#include "sys/TcpMenSet.h"

namespace sockettest {

// The helper runs until its input is closed; then it ends every process of
// its scene itself. Only one that does not end in time is killed.
class SceneHelper {
public:
    explicit SceneHelper(const QStringList& args)
    {
        helper_.start(QString::fromStdString(realsys::HelperPath("qxport_socket_scenes")), args);
    }
    ~SceneHelper() { finish(); }
    SceneHelper(const SceneHelper&) = delete;
    SceneHelper& operator=(const SceneHelper&) = delete;

    // The next line it writes, without its line end; nullopt when none comes.
    std::optional<QByteArray> nextLine()
    {
        while (!helper_.canReadLine())
            if (!helper_.waitForReadyRead(10000))
                return std::nullopt;
        return helper_.readLine().trimmed();
    }

    void goOn()
    {
        helper_.write("n", 1);
        helper_.waitForBytesWritten(5000);
    }

    // Closes its input and waits for its end; true when it ended well.
    bool finish()
    {
        if (helper_.state() != QProcess::NotRunning) {
            helper_.closeWriteChannel();
            if (!helper_.waitForFinished(10000)) {
                helper_.kill();  // our own child
                helper_.waitForFinished(5000);
            }
        }
        return helper_.exitStatus() == QProcess::NormalExit && helper_.exitCode() == 0;
    }

    QString errors() { return QString::fromLocal8Bit(helper_.readAllStandardError()); }

private:
    QProcess helper_;
};

// The process ids of the rows that one lookup gives for the port.
inline std::set<std::uint32_t> ListedHolders(bool tcp, std::uint16_t port)
{
    std::set<std::uint32_t> pids;
    const auto collect = [&](const auto& list) {
        for (std::int32_t i = 0; i < list.Count; ++i)
            pids.insert(list.Items[static_cast<std::size_t>(i)].ProcessId);
    };
    if (tcp) {
        TCP_PROGRAM_LISTE_TYPE list;
        if (GetTcpPortOwners(port, list))
            collect(list);
    } else {
        UDP_PROGRAM_LISTE_TYPE list;
        if (GetUdpPortOwners(port, list))
            collect(list);
    }
    return pids;
}

inline QString PidText(const std::set<std::uint32_t>& pids)
{
    QStringList texts;
    for (const std::uint32_t pid : pids)
        texts << QString::number(pid);
    return u'{' + texts.join(u',') + u'}';
}

}  // namespace sockettest
