#pragma once
// What an installation of the program holds under its prefix (a folder such
// as /usr): the program, its command line with its bash completion, its
// desktop entry, its icon at each size of the icon theme, its AppStream
// metadata, its copyright file, changelog and manual pages, the privileged
// helper with its bus service and policy files, its
// systemd unit and its polkit actions, and nothing else.

#include <QMap>
#include <QStringList>

namespace installed {

inline const QString AppId = QStringLiteral("com.zendra.qxport");
inline const QList<int> IconSizes = {16, 24, 32, 48, 64, 128, 256};

// Paths relative to the prefix.
QString ProgramPath();
QString CliPath();         // the command line
QString CompletionPath();  // its bash completion
QString DesktopEntryPath();
QString MetadataPath();
QString IconPath(int size);
QString HelperPath();
QString BusServicePath();
QString HelperUnitPath();
QString BusPolicyPath();
QString PolkitActionsPath();
QStringList DocumentPaths();

// What differs from that layout under `prefix`, one line per fault; empty
// when it holds exactly those files, each of its kind.
QStringList LayoutProblems(const QString& prefix);

// The keys of a desktop entry's [Desktop Entry] group, localised ones
// (Name[tr]) under their full key.
QMap<QString, QString> DesktopEntryKeys(const QString& path);

// A command's exit code and its output and error output together; -1 when it
// did not start or end within a minute.
struct CommandResult {
    int exitCode = -1;
    QString output;
};
CommandResult Run(const QString& program, const QStringList& arguments);

}  // namespace installed
