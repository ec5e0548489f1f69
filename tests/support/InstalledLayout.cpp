/*
 * Checks an installation under a prefix against the expected layout, reads a desktop entry's main
 * group and runs commands for the packaging tests. LayoutProblems builds the expected set of
 * prefix-relative paths from the path functions and icon sizes. It compares that set both ways
 * with the files actually found. Only when both sets match does it check executables and icon
 * dimensions.
 */
#include "InstalledLayout.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTextStream>

namespace installed {

QString ProgramPath() { return QStringLiteral("bin/QXPort"); }
QString CliPath() { return QStringLiteral("bin/qxport-cli"); }
QString CompletionPath() { return QStringLiteral("share/bash-completion/completions/qxport-cli"); }
QString DesktopEntryPath() { return QStringLiteral("share/applications/%1.desktop").arg(AppId); }
QString MetadataPath() { return QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId); }
QString HelperPath() { return QStringLiteral("libexec/qxport-helper"); }
QString BusServicePath() { return QStringLiteral("share/dbus-1/system-services/com.zendra.qxport.Helper.service"); }
QString HelperUnitPath() { return QStringLiteral("lib/systemd/system/qxport-helper.service"); }
QString BusPolicyPath() { return QStringLiteral("share/dbus-1/system.d/com.zendra.qxport.Helper.conf"); }
QString PolkitActionsPath() { return QStringLiteral("share/polkit-1/actions/%1.policy").arg(AppId); }
QString IconPath(int size) { return QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId); }
QStringList DocumentPaths()
{
    return {QStringLiteral("share/doc/qxport/copyright"), QStringLiteral("share/doc/qxport/changelog.gz"),
            QStringLiteral("share/man/man1/QXPort.1.gz"), QStringLiteral("share/man/man1/qxport-cli.1.gz"),
            QStringLiteral("share/man/man8/qxport-helper.8.gz")};
}

namespace {

// Hidden and system files are listed too, so a stray dotfile shows as unexpected. Paths are made
// relative to the prefix so they compare directly with the expected list.
QStringList FilesUnder(const QString& prefix)
{
    QStringList files;
    QDirIterator entries(prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << QDir(prefix).relativeFilePath(entries.next());
    return files;
}

// A missing or unreadable image loads as null with size 0x0. For example, a 32x32 file at the 48
// size gives "share/icons/hicolor/48x48/apps/com.zendra.qxport.png is 32x32".
QString IconProblem(const QString& prefix, int size)
{
    const QImage icon(prefix + u'/' + IconPath(size));
    if (icon.size() != QSize(size, size))
        return QStringLiteral("%1 is %2x%3").arg(IconPath(size)).arg(icon.width()).arg(icon.height());
    return {};
}

}  // namespace

QStringList LayoutProblems(const QString& prefix)
{
    QStringList expected = QStringList{ProgramPath(),    CliPath(),        CompletionPath(), DesktopEntryPath(),
                                       MetadataPath(),   HelperPath(),     BusServicePath(), HelperUnitPath(),
                                       BusPolicyPath(),  PolkitActionsPath()}
        + DocumentPaths();
    for (const int size : IconSizes)
        expected << IconPath(size);
    QStringList problems;
    const QStringList files = FilesUnder(prefix);
    for (const QString& file : files)
        if (!expected.contains(file))
            problems << QStringLiteral("unexpected %1").arg(file);
    for (const QString& file : expected)
        if (!files.contains(file))
            problems << QStringLiteral("missing %1").arg(file);
    // These checks run only on a complete layout, so a missing file is reported once, as missing,
    // and not again as not executable or of the wrong size.
    if (problems.isEmpty()) {
        for (const QString& program : {ProgramPath(), CliPath(), HelperPath()})
            if (!QFileInfo(prefix + u'/' + program).isExecutable())
                problems << QStringLiteral("%1 is not executable").arg(program);
        for (const int size : IconSizes)
            if (const QString problem = IconProblem(prefix, size); !problem.isEmpty())
                problems << problem;
    }
    return problems;
}

// An unopenable file gives an empty map. When a key repeats, the later line wins because
// QMap::insert replaces the value.
QMap<QString, QString> DesktopEntryKeys(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream lines(&file);
    bool inMainGroup = false;
    while (!lines.atEnd()) {
        const QString line = lines.readLine();
        // Each section header switches groups, so lines of any other group are skipped until
        // [Desktop Entry] comes again. A line with no '=' or starting with '=' gives no key.
        if (line.startsWith(u'['))
            inMainGroup = line == u"[Desktop Entry]";
        else if (const qsizetype equals = line.indexOf(u'='); inMainGroup && equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

CommandResult Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Packaging takes a minute on a busy machine; the bound only stops a hang
    // before the test's own time runs out.
    if (!process.waitForFinished(480000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAll())};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

}  // namespace installed
