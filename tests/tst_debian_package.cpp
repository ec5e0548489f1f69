// The Debian package that CPack builds from this build tree: its control
// fields, what it installs (unpacked with dpkg -x into a scratch root), and
// the unpacked program, started without a display (offscreen) until its
// window is up, then closed by the window closer helper.

#include <QtTest>

#include "support/InstalledLayout.h"

using namespace installed;

namespace {

// The build tree holds the tests in tests/.
QString BuildTree() { return QCoreApplication::applicationDirPath() + QStringLiteral("/.."); }

// The program's report of its window, "key: value" lines (tests/helpers/window_closer.cpp).
QMap<QString, QString> ReportLines(const QString& output)
{
    QMap<QString, QString> report;
    for (const QString& line : output.split(u'\n')) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            report.insert(line.left(colon), line.mid(colon + 2));
    }
    return report;
}

}  // namespace

class DebianPackageTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString package;
    QString root() const { return scratch.filePath(QStringLiteral("root")); }
    QString prefix() const { return root() + QStringLiteral("/usr"); }

    QString field(const QString& name) const
    {
        return Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, name}).output.trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        const CommandResult build = Run(QStringLiteral("cpack"), {QStringLiteral("--config"),
                                                                  BuildTree() + QStringLiteral("/CPackConfig.cmake"),
                                                                  QStringLiteral("-B"), scratch.path()});
        QVERIFY2(build.exitCode == 0, qPrintable(build.output));
        const QStringList packages = QDir(scratch.path()).entryList({QStringLiteral("*.deb")});
        QCOMPARE(packages, QStringList({"qxport_1.0_amd64.deb"}));
        package = scratch.filePath(packages.first());
        const CommandResult unpack = Run(QStringLiteral("dpkg"), {QStringLiteral("-x"), package, root()});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
    }

    void controlFieldsNameThePackageItsMaintainerAndDescription()
    {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("qxport"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral("1.0"));
        QVERIFY(field(QStringLiteral("Maintainer")).contains(QRegularExpression(QStringLiteral(".+ <.+@.+>"))));
        const QStringList description = field(QStringLiteral("Description")).split(u'\n');
        QVERIFY(description.size() >= 2);  // a summary and a longer text
        QVERIFY(description.first().contains(QStringLiteral("ports")));
    }

    // dpkg-shlibdeps found the libraries the program links; the display
    // plugin, loaded at run time, is named by hand.
    void dependenciesCoverWhatTheProgramLoads_data()
    {
        QTest::addColumn<QString>("package");
        for (const char* name : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins"})
            QTest::newRow(name) << name;
    }
    void dependenciesCoverWhatTheProgramLoads()
    {
        QFETCH(QString, package);
        const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
        const bool named = std::any_of(depends.begin(), depends.end(), [&](const QString& dependency) {
            return dependency.section(u' ', 0, 0) == package;
        });
        QVERIFY2(named, qPrintable(depends.join(QStringLiteral(", "))));
    }

    // What the helper needs, and the display plugin of a Wayland desktop,
    // come with the package where apt installs recommended packages.
    void recommendsWhatTheHelperAndAWaylandDesktopUse_data()
    {
        QTest::addColumn<QString>("package");
        for (const char* name : {"polkitd", "qt6-wayland"})
            QTest::newRow(name) << name;
    }
    void recommendsWhatTheHelperAndAWaylandDesktopUse()
    {
        QFETCH(QString, package);
        const QStringList recommends = field(QStringLiteral("Recommends")).split(QStringLiteral(", "));
        QVERIFY2(recommends.contains(package), qPrintable(recommends.join(QStringLiteral(", "))));
    }

    // Debian's own checker of packages finds no error and no warning.
    void lintianFindsNoErrorOrWarning()
    {
        const CommandResult check = Run(QStringLiteral("lintian"), {QStringLiteral("--allow-root"),
                                                                    QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                                                    package});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        const QStringList tags = check.output.split(u'\n').filter(QRegularExpression(QStringLiteral("^[EW]: ")));
        QVERIFY2(tags.isEmpty(), qPrintable(tags.join(u'\n')));
    }

    // The program is bound at start, as Debian's hardening flags ask, and
    // stripped as Debian strips; lintian checks the other flags.
    void programIsHardenedAndStripped()
    {
        const QString program = prefix() + u'/' + ProgramPath();
        const CommandResult dynamic = Run(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), program});
        QVERIFY2(dynamic.output.contains(QStringLiteral("BIND_NOW")) || dynamic.output.contains(QStringLiteral("Flags: NOW")),
                 qPrintable(dynamic.output));
        const CommandResult sections = Run(QStringLiteral("readelf"), {QStringLiteral("--section-headers"), program});
        QVERIFY(sections.output.contains(QStringLiteral(".dynamic")));
        QVERIFY2(!sections.output.contains(QStringLiteral(".comment")), qPrintable(sections.output));
    }

    // Each face the window draws with comes from a package it depends on.
    void dependenciesBringTheFacesTheWindowDrawsWith()
    {
        const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
        const QStringList faces = WindowReport().value(QStringLiteral("fonts")).split(QStringLiteral("; "));
        QVERIFY(!faces.isEmpty());
        for (const QString& face : faces) {
            const QString file = Run(QStringLiteral("fc-match"), {QStringLiteral("--format=%{file}"), face}).output;
            const QString owner = Run(QStringLiteral("dpkg-query"), {QStringLiteral("--search"), file}).output.section(u':', 0, 0);
            QVERIFY2(!owner.isEmpty(), qPrintable(face + u' ' + file));
            QVERIFY2(std::any_of(depends.begin(), depends.end(),
                                 [&](const QString& dependency) { return dependency.section(u' ', 0, 0) == owner; }),
                     qPrintable(face + QStringLiteral(" is in ") + owner));
        }
    }

    void installsUnderUsrTheSameLayoutAsTheInstallRules()
    {
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"usr"}));
        const QStringList problems = LayoutProblems(prefix());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        for (const QString& file : {DesktopEntryPath(), MetadataPath()}) {
            const CommandResult check = file.endsWith(QStringLiteral(".desktop"))
                                          ? Run(QStringLiteral("desktop-file-validate"), {prefix() + u'/' + file})
                                          : Run(QStringLiteral("appstreamcli"),
                                                {QStringLiteral("validate"), QStringLiteral("--no-net"), prefix() + u'/' + file});
            QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        }
    }

    // Starts the unpacked program and returns its report of its window; a
    // program that did not end with 0 fails the test that asked.
    QMap<QString, QString> WindowReport() const
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LD_PRELOAD"), BuildTree() + QStringLiteral("/tests/libqxport_window_closer.so"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(prefix() + u'/' + ProgramPath(), {});
        const bool ended = program.waitForFinished(60000);
        if (!ended) {
            program.kill();  // our own child
            program.waitForFinished();
        }
        const QString output = QString::fromUtf8(program.readAll());
        if (!ended || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            qWarning("exit %d: %s", program.exitCode(), qPrintable(output));
        return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0
                 ? ReportLines(output)
                 : QMap<QString, QString>();
    }

    void unpackedProgramOpensItsWindowAndEndsWithZero()
    {
        const QMap<QString, QString> report = WindowReport();
        QVERIFY(!report.isEmpty());
        QCOMPARE(report.value(QStringLiteral("window")), QStringLiteral("Zendra Port Kontrol"));
        QCOMPARE(report.value(QStringLiteral("class")), QStringLiteral("TfrmPortKontrol"));
        QCOMPARE(report.value(QStringLiteral("icon sizes")), QStringLiteral("16 24 32 48 64 128 256"));
        // A desktop ties the window to its entry by these names.
        const QMap<QString, QString> entry = DesktopEntryKeys(prefix() + u'/' + DesktopEntryPath());
        QCOMPARE(report.value(QStringLiteral("application")), entry.value(QStringLiteral("StartupWMClass")));
        QCOMPARE(report.value(QStringLiteral("desktop file")), AppId);
    }
};

QTEST_GUILESS_MAIN(DebianPackageTest)
#include "tst_debian_package.moc"
