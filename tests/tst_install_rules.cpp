// The installation into a prefix (cmake --install): its layout, a desktop
// entry and AppStream metadata that the desktop's own validators accept and
// that name one another, and icons that are the image generator's drawings.

#include <QtTest>

#include <QXmlStreamReader>

#include "support/InstalledLayout.h"
#include "sys/Applications.h"

using namespace installed;

namespace {

// The build tree holds the tests in tests/.
QString BuildTree() { return QCoreApplication::applicationDirPath() + QStringLiteral("/.."); }

// Both sides are converted to one pixel format, so the equality checks below compare pixels and
// not the format each PNG happened to be stored in.
QImage pixelsOf(const QString& path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

// What the tests read of the metadata: the texts of its untranslated
// elements by name (a description's paragraphs as one text), the version
// of each release, the developer's id and name, and the URLs by type.
struct Metadata {
    // This is the type attribute of the component element. It stays empty if the file cannot be
    // opened or has no component.
    QString componentType;
    // Keyed by element name and holding only entries without xml:lang. A later element of the same
    // name overwrites an earlier one.
    QMap<QString, QString> texts;
    // One entry per release element, in document order. A release without a version attribute adds
    // an empty string.
    QStringList releases;
    // This is set by any screenshots start element, whatever it contains.
    bool screenshots = false;
    // These are filled only by ReadDeveloper, from the developer element's id attribute and its
    // untranslated name child.
    QString developerId, developerName;
    // Keyed by the url's type attribute. A second url of the same type replaces the first.
    QMap<QString, QString> urls;

    // Reads the file in one streaming pass over start elements only. If the file cannot be opened,
    // it returns an empty Metadata, so the callers' comparisons fail instead of crashing. A parse
    // error ends the loop, because atEnd() turns true, and keeps whatever was gathered up to that
    // point.
    static Metadata Read(const QString& path)
    {
        // The description's paragraphs are child elements. Reading the description with
        // IncludeChildElements consumes them and joins their text, and simplified() collapses the
        // whitespace between them into single spaces.
        static const QStringList textElements = {"id",         "name",   "summary",       "description",
                                                 "launchable", "binary", "developer_name"};
        // All fields start empty or false, so an element that is absent shows up as an empty
        // value.
        Metadata metadata;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return metadata;
        // The reader takes the open QFile as its device. The file has to stay alive for the whole
        // loop.
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            // The developer branch comes before the generic text elements. The developer's nested
            // name is consumed inside ReadDeveloper and so never overwrites the component's own
            // "name" entry in texts.
            if (name == u"component")
                metadata.componentType = xml.attributes().value(QStringLiteral("type")).toString();
            else if (name == u"release")
                metadata.releases << xml.attributes().value(QStringLiteral("version")).toString();
            else if (name == u"screenshots")
                metadata.screenshots = true;
            else if (name == u"developer")
                metadata.ReadDeveloper(xml);
            else if (name == u"url") {
                // A url without a type attribute is stored under the empty key.
                const QString type = xml.attributes().value(QStringLiteral("type")).toString();
                metadata.urls[type] = xml.readElementText();
            }
            else if (textElements.contains(name) && !xml.attributes().hasAttribute(QStringLiteral("xml:lang")))
                metadata.texts[name] = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        }
        // Releases keep document order, which lets a caller compare them against an exact list.
        return metadata;
    }
    // A missing element gives an empty string, so comparing it with an expected value fails
    // cleanly.
    QString text(const QString& element) const { return texts.value(element); }

    // The precondition is that the reader is on the developer start element. readNextStartElement
    // walks only that element's children and returns false at its end element, which leaves the
    // outer loop in Read to carry on after the developer. Translated names and all other children
    // are skipped whole.
    void ReadDeveloper(QXmlStreamReader& xml)
    {
        developerId = xml.attributes().value(QStringLiteral("id")).toString();
        while (xml.readNextStartElement()) {
            // If several untranslated names appear, the last one wins.
            if (xml.name() == u"name" && !xml.attributes().hasAttribute(QStringLiteral("xml:lang")))
                developerName = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
    }
};

// A file's lines of settings: neither empty nor comments.
QStringList Settings(const QString& path)
{
    // A missing or unreadable file gives an empty list, which fails any exact comparison.
    QFile file(path);
    // Text mode turns "\r\n" into "\n", so no stray carriage return is left on each setting.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // SkipEmptyParts drops only lines that are truly empty. A line holding only spaces is kept.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Only a '#' in the first column marks a comment. An indented comment line stays in the
    // result.
    lines.removeIf([](const QString& line) { return line.startsWith(u'#'); });
    // File order is kept, so a caller comparing against an exact list also checks the order and
    // that there are no extra lines.
    return lines;
}

}  // namespace

// initTestCase installs once into the temporary prefix. Every later slot reads that same
// installation, and the directory is removed when the test object is destroyed.
class InstallRulesTest : public QObject {
    Q_OBJECT

    QTemporaryDir prefix;
    // The *Path() helpers give paths relative to the prefix, and this joins them onto it.
    QString installed(const QString& path) const { return prefix.filePath(path); }

private slots:
    void initTestCase()
    {
        // If the temporary directory could not be made, there is nowhere to install, and QtTest
        // skips every later slot.
        QVERIFY(prefix.isValid());
        // BuildTree() is the tests directory's parent, which is the build tree's root, and that is
        // what cmake --install expects.
        const CommandResult install = Run(QStringLiteral("cmake"),
                                          {QStringLiteral("--install"), BuildTree(), QStringLiteral("--prefix"),
                                           prefix.path()});
        // The command's output is printed on failure so that the install error is visible.
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void installsTheProgramEntryIconsAndMetadataOnly()
    {
        // An empty list means the installed tree matches the expected layout. Each problem found
        // is printed on its own line.
        const QStringList problems = LayoutProblems(prefix.path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The installed completion offers the commands, then the application
    // table's names.
    void completionOffersTheCommandsAndTheApplications_data()
    {
        // "words" is pasted as-is into a bash array literal, so a '' in it stands for an empty
        // word being completed.
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("offered");
        QStringList listed;
        // The expected names follow the order of the application table, because the offered list
        // is compared as one string.
        for (const KnownApplication& application : KnownApplications())
            listed << QString::fromStdU16String(std::u16string(application.Name));
        // Joined with single spaces, to match how echo prints ${COMPREPLY[*]}.
        const QString names = listed.join(u' ');
        QTest::newRow("command") << "qxport-cli ''" << "list close";
        QTest::newRow("application after list") << "qxport-cli list ''" << names;
        // In "qxport-cli close --pid 12 ''" the array has 5 words, so COMP_CWORD is 4. The empty
        // word follows the pid's value, and application names are expected there.
        QTest::newRow("application after close's options") << "qxport-cli close --pid 12 ''" << names;
        QTest::newRow("a name begun") << "qxport-cli close Te" << "Telmora";
        QTest::newRow("close's options") << "qxport-cli close Pimsel --" << "--pid --yes --wait --json";
        // An empty expectation means COMPREPLY stays empty, and the echo prints only a newline,
        // which trimmed() removes.
        QTest::newRow("nothing after the application") << "qxport-cli list Pimsel ''" << "";
    }
    void completionOffersTheCommandsAndTheApplications()
    {
        QFETCH(QString, words);
        QFETCH(QString, offered);
        // With bash -c, the first argument after the script becomes $0. That is the installed
        // completion file, which the script sources before calling _qxport_cli.
        const CommandResult completion = Run(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                                  "_qxport_cli; echo \"${COMPREPLY[*]}\"")
                                       .arg(words),
             installed(CompletionPath())});
        QCOMPARE(completion.exitCode, 0);
        // Trimmed, because echo adds a trailing newline.
        QCOMPARE(completion.output.trimmed(), offered);
    }

    void validatorsAcceptTheInstalledFiles_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        // desktop-file-validate takes the file alone, so its arguments list is empty.
        QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList() << DesktopEntryPath();
        QTest::newRow("metadata") << "appstreamcli" << QStringList({"validate", "--no-net", "--pedantic"})
                                  << MetadataPath();
        // The DTD is read from the system's polkit installation, so this row needs polkit's DTD
        // present on the machine running the test.
        QTest::newRow("polkit actions, against polkit's DTD")
            << "xmllint" << QStringList({"--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd"})
            << PolkitActionsPath();
        // With no DTD argument, xmllint checks only that the bus policy is well-formed XML.
        QTest::newRow("bus policy") << "xmllint" << QStringList({"--noout"}) << BusPolicyPath();
    }
    void validatorsAcceptTheInstalledFiles()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // "arguments" is a local copy fetched from the row, so appending the file here leaves the
        // data row unchanged.
        const CommandResult check = Run(validator, arguments << installed(file));
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        // Hints and pedantic notes count as faults too.
        QVERIFY2(!check.output.contains(QStringLiteral("hint:")) && !check.output.contains(QStringLiteral("P: ")),
                 qPrintable(check.output));
    }

    void desktopEntryStartsTheProgramUnderItsNameAndIcon_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("Type") << "Type" << "Application";
        QTest::newRow("Name") << "Name" << "Zendra Port Kontrol";
        // Only the file name is expected, so Exec must be the bare program name with no directory
        // and no arguments.
        QTest::newRow("Exec, the installed program") << "Exec" << QFileInfo(ProgramPath()).fileName();
        QTest::newRow("Icon, the installed icon's name") << "Icon" << AppId;
        QTest::newRow("StartupWMClass, the window's class") << "StartupWMClass" << "QXPort";
        QTest::newRow("Terminal") << "Terminal" << "false";
        QTest::newRow("Categories") << "Categories" << "System;Monitor;";
    }
    void desktopEntryStartsTheProgramUnderItsNameAndIcon()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // DesktopEntryKeys maps each key to its value. A missing key yields an empty string, which
        // fails every row.
        QCOMPARE(DesktopEntryKeys(installed(DesktopEntryPath())).value(key), value);
    }

    void desktopEntryDescribesItInTurkishAndEnglish_data()
    {
        QTest::addColumn<QString>("key");
        for (const char* key : {"GenericName", "Comment", "Keywords"})
            QTest::newRow(key) << key;
    }
    void desktopEntryDescribesItInTurkishAndEnglish()
    {
        QFETCH(QString, key);
        const QMap<QString, QString> keys = DesktopEntryKeys(installed(DesktopEntryPath()));
        // "[tr]" marks the Turkish form of the same key.
        const QString english = keys.value(key), turkish = keys.value(key + QStringLiteral("[tr]"));
        QVERIFY(!english.isEmpty());
        QVERIFY(!turkish.isEmpty());
        // A Turkish value that is a plain copy of the English one is rejected.
        QVERIFY(english != turkish);
    }

    void metadataNamesTheEntryAndTheFirstRelease()
    {
        const Metadata metadata = Metadata::Read(installed(MetadataPath()));
        QCOMPARE(metadata.componentType, QStringLiteral("desktop-application"));
        QCOMPARE(metadata.text(QStringLiteral("id")), AppId);
        QCOMPARE(metadata.text(QStringLiteral("name")), QStringLiteral("Zendra Port Kontrol"));
        // The launchable must name the installed desktop entry's file, which is how the two files
        // name each other.
        QCOMPARE(metadata.text(QStringLiteral("launchable")), QFileInfo(DesktopEntryPath()).fileName());
        QCOMPARE(metadata.text(QStringLiteral("binary")), QFileInfo(ProgramPath()).fileName());
        // Exactly one release, and its version is 1.0.
        QCOMPARE(metadata.releases, QStringList({"1.0"}));
        QVERIFY(!metadata.screenshots);
        QVERIFY(!metadata.text(QStringLiteral("summary")).isEmpty());
        // Because the description's paragraphs are joined and simplified, the phrase still matches
        // when it is split across a line break in the file.
        QVERIFY(metadata.text(QStringLiteral("description")).contains(QStringLiteral("TCP and UDP ports")));
    }

    // What AppStream 1.0's validator asks beyond Debian 12's: the developer
    // as an element with an id and a name (developer_name is deprecated) and
    // a homepage.
    void metadataNamesTheDeveloperAndHomepageAsAppStreamOneAsks()
    {
        const Metadata metadata = Metadata::Read(installed(MetadataPath()));
        // Read records only untranslated elements, so this checks that no untranslated
        // developer_name is present.
        QVERIFY(!metadata.texts.contains(QStringLiteral("developer_name")));
        QCOMPARE(metadata.developerId, QStringLiteral("com.zendra"));
        QCOMPARE(metadata.developerName, QStringLiteral("Zendra"));
        // StrictMode rejects malformed URLs. A missing homepage gives an empty string, whose
        // scheme is not https, so the check fails.
        const QUrl homepage(metadata.urls.value(QStringLiteral("homepage")), QUrl::StrictMode);
        QVERIFY2(homepage.isValid() && homepage.scheme() == u"https", qPrintable(homepage.toString()));
    }

    // The bus starts the installed helper, as root, for its name only:
    // through its systemd unit where systemd runs, which starts the same
    // program once the bus name is taken.
    void busServiceStartsTheInstalledHelperAsRoot()
    {
        // This is an exact comparison. The service file must hold exactly these settings, in this
        // order, and nothing else.
        QCOMPARE(Settings(installed(BusServicePath())),
                 (QStringList{"[D-BUS Service]", "Name=com.zendra.qxport.Helper", "Exec=" + installed(HelperPath()),
                              "User=root", "SystemdService=qxport-helper.service"}));
        // The unit is only checked for containing these lines, so it may hold other settings in
        // any order.
        const QStringList unit = Settings(installed(HelperUnitPath()));
        for (const QString& line : QStringList{"Type=dbus", "BusName=com.zendra.qxport.Helper",
                                    "ExecStart=" + installed(HelperPath()), "NoNewPrivileges=yes"})
            QVERIFY2(unit.contains(line), qPrintable(line));
    }

    // Listing asks no password of the person at the machine; ending asks for
    // the administrator's, and keeps it for a few minutes.
    void polkitDefaultsOfEachAction_data()
    {
        QTest::addColumn<QString>("action");
        // Expected values are in the order the allow_ elements appear in the file, so the order of
        // the file is checked as well.
        QTest::addColumn<QStringList>("defaults");  // any, inactive, active
        QTest::newRow("list") << "com.zendra.qxport.list-holders" << QStringList{"auth_admin", "auth_admin", "yes"};
        QTest::newRow("end") << "com.zendra.qxport.end-process"
                             << QStringList{"auth_admin", "auth_admin", "auth_admin_keep"};
    }
    void polkitDefaultsOfEachAction()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, defaults);
        QFile file(installed(PolkitActionsPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString current;
        QStringList found;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement) {
                if (xml.name() == u"action")
                    current = xml.attributes().value(QStringLiteral("id")).toString();
                else if (current == action && xml.name().startsWith(u"allow_"))
                    found << xml.readElementText();
            }
        // An action id that is missing from the file leaves "found" empty, which fails the
        // comparison.
        QCOMPARE(found, defaults);
    }

    // The committed pictures are what the generator draws now, and the icons
    // installed are those pictures.
    void imagesAreTheGeneratorsDrawings()
    {
        // The drawings go into their own temporary directory, which is removed when the slot ends.
        const QTemporaryDir drawn;
        const CommandResult draw = Run(BuildTree() + QStringLiteral("/packaging/draw_images"), {drawn.path()});
        QVERIFY2(draw.exitCode == 0, qPrintable(draw.output));
        // QFINDTESTDATA resolves the path against the test's source directory, so the committed
        // pictures are read from the sources and not from the build tree.
        const QDir committed(QFINDTESTDATA("../app/resources"));
        const QStringList pictures = QDir(drawn.path()).entryList({QStringLiteral("*.png")});
        // QDir sorts by name by default, so equal lists mean the same set of PNG names on both
        // sides.
        QCOMPARE(pictures, committed.entryList({QStringLiteral("*.png")}));
        for (const QString& name : pictures)
            QVERIFY2(pixelsOf(QDir(drawn.path()).filePath(name)) == pixelsOf(committed.filePath(name)), qPrintable(name));
        // For a size of, say, 48, the installed icon at IconPath(48) must equal the committed
        // MainIcon48.png.
        for (const int size : IconSizes)
            QVERIFY2(pixelsOf(installed(IconPath(size))) == pixelsOf(committed.filePath(QStringLiteral("MainIcon%1.png").arg(size))),
                     qPrintable(QString::number(size)));
    }
};

// No GUI application is created. QImage loading and comparison work under a plain core
// application.
QTEST_GUILESS_MAIN(InstallRulesTest)
#include "tst_install_rules.moc"
