#pragma once
// Runs the process probe (process_probe.cpp) where a test must not run the
// calls itself, and reads its key=value report.

#include <grp.h>
#include <unistd.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "RealSystem.h"

namespace realsys {

struct ProbeReport {
    bool finished = false;  // ran to its end with exit code 0
    QString problem;
    QMap<QString, QString> values;
};

inline ProbeReport RunConfiguredProbe(QProcess& probe)
{
    ProbeReport report;
    probe.start();
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(5000);
        report.problem = QStringLiteral("probe did not finish: ") + probe.errorString();
        return report;
    }
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            report.values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    report.finished = probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (!report.finished)
        report.problem = QStringLiteral("probe failed (%1): %2")
                             .arg(probe.exitCode())
                             .arg(QString::fromLocal8Bit(probe.readAllStandardError()));
    return report;
}

// Whether this process may make pid namespaces of its own.
inline bool PidNamespacesAvailable()
{
    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "true"});
    return unshare.waitForFinished(10000) && unshare.exitStatus() == QProcess::NormalExit
        && unshare.exitCode() == 0;
}

// The probe as the first process of a pid namespace of its own, where no call
// can reach a process of this machine.
inline ProbeReport RunProbeInOwnPidNamespace(const QStringList& args)
{
    QProcess probe;
    probe.setProgram(QStringLiteral("unshare"));
    probe.setArguments(QStringList{"--pid", "--fork", "--mount-proc",
                                   QString::fromStdString(HelperPath("qxport_process_probe"))}
                       + args);
    return RunConfiguredProbe(probe);
}

constexpr uid_t NobodyId = 65534;

// A copy of a helper program in the folder, made so that every account may
// enter the folder and run the copy (the build tree may be closed to them);
// empty when it cannot be placed.
inline QString CopyEveryoneMayRun(const QTemporaryDir& folder, const char* program)
{
    const QString copy = folder.filePath(QString::fromLatin1(program));
    const auto everyoneMayRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!folder.isValid() || !QFile::copy(QString::fromStdString(HelperPath(program)), copy)
        || !QFile::setPermissions(folder.path(), everyoneMayRun) || !QFile::setPermissions(copy, everyoneMayRun))
        return {};
    return copy;
}

// The probe under the unprivileged account nobody; the caller must be root.
inline ProbeReport RunProbeAsNobody(const QStringList& args)
{
    QTemporaryDir folder;
    const QString copy = CopyEveryoneMayRun(folder, "qxport_process_probe");
    if (copy.isEmpty())
        return {false, QStringLiteral("cannot place the probe where nobody may run it"), {}};
    QProcess probe;
    probe.setProgram(copy);
    probe.setArguments(args);
    probe.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)
            _exit(126);
    });
    return RunConfiguredProbe(probe);
}

}  // namespace realsys
