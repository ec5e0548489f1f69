// Conversions, path splitting, system error texts and the default error report.

#include <QtTest>

#include "support/FakeDialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

class SysUtilsTest : public QObject {
    Q_OBJECT

private slots:
    // The title becomes the caption of every error dialog checked below.
    void initTestCase() { Application().Title = QStringLiteral("QXPort"); }

    void strToIntAcceptsSigned32BitDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("pid") << "4711" << 4711;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("plus") << "+12" << 12;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // Together with the row above, these are the two ends of the signed 32-bit range, and both
        // are accepted.
        QTest::newRow("smallest") << "-2147483648" << std::numeric_limits<int>::min();
    }
    void strToIntAcceptsSigned32BitDecimals()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StrToInt(text), value);
    }

    void strToIntRejectsEverythingElse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("sign only") << "-";
        // No trimming: a leading blank makes the text invalid.
        QTest::newRow("blank") << " 12";
        QTest::newRow("trailing text") << "12a";
        QTest::newRow("above int32") << "2147483648";
        // Fits in an unsigned 32-bit value but is still rejected, because only signed 32-bit
        // values are accepted.
        QTest::newRow("unsigned pid") << "4294967295";
        QTest::newRow("below int32") << "-2147483649";
        QTest::newRow("huge") << "99999999999999999999999";
        QTest::newRow("hex") << "0x10";
        // Only ASCII digits count; the Arabic-Indic digit three is rejected.
        QTest::newRow("arabic digit") << QString::fromUtf8("\u0663");
    }
    void strToIntRejectsEverythingElse()
    {
        QFETCH(QString, text);
        try {
            StrToInt(text);
            QFAIL("no EConvertError");
        } catch (const EConvertError& error) {
            // The message quotes the input unchanged, so the empty row expects "'' is not a valid
            // integer value".
            QCOMPARE(error.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }

    void pathsSplitAfterTheLastDelimiter_data()
    {
        QTest::addColumn<QString>("delimiters");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        // Backslash and colon split Windows paths; a slash is part of a name there.
        const QString windows = QStringLiteral("\\:");
        // The delimiters of the running platform; the rows below show that colon and backslash are
        // not among them.
        const QString here = PathDelimiters.toString();
        QTest::newRow("windows full") << windows << "C:\\Tools\\App\\app.exe" << "app.exe" << "C:\\Tools\\App\\";
        QTest::newRow("windows bare") << windows << "app.exe" << "app.exe" << "";
        QTest::newRow("windows drive") << windows << "C:app.exe" << "app.exe" << "C:";
        QTest::newRow("windows slash is a name") << windows << "C:\\a/b" << "a/b" << "C:\\";
        QTest::newRow("linux full") << here << "/opt/Tools/App/app" << "app" << "/opt/Tools/App/";
        QTest::newRow("linux bare") << here << "app" << "app" << "";
        QTest::newRow("linux root") << here << "/app" << "app" << "/";
        QTest::newRow("linux colon is a name") << here << "/opt/C:app" << "C:app" << "/opt/";
        QTest::newRow("linux backslash is a name") << here << "/opt/a\\b" << "a\\b" << "/opt/";
        QTest::newRow("linux turkish") << here << QString::fromUtf8("/tmp/Ağ Araçları/İş") << QString::fromUtf8("İş")
                                       << QString::fromUtf8("/tmp/Ağ Araçları/");
        QTest::newRow("empty") << here << "" << "" << "";
    }
    void pathsSplitAfterTheLastDelimiter()
    {
        QFETCH(QString, delimiters);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(ExtractFileName(path, delimiters), name);
        QCOMPARE(ExtractFilePath(path, delimiters), folder);
        // Folder plus name always rebuilds the path, because the folder keeps its trailing
        // delimiter.
        QCOMPARE(ExtractFilePath(path, delimiters) + ExtractFileName(path, delimiters), path);
    }

    void osErrorsCarryCodeAndSystemText_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("message");
        // Code 0 gives a general text without any code.
        QTest::newRow("no code") << 0u << "A call to an OS function failed";
        QTest::newRow("access") << 5u << "System Error.  Code: 5.\r\nAccess is denied";
        QTest::newRow("parameter") << 87u << "System Error.  Code: 87.\r\nThe parameter is incorrect";
        QTest::newRow("buffer") << 122u << "System Error.  Code: 122.\r\nThe data area passed to a system call is too small";
        // An unknown code keeps the header and the line break but gets an empty system text.
        QTest::newRow("unknown") << 54321u << "System Error.  Code: 54321.\r\n";
    }
    void osErrorsCarryCodeAndSystemText()
    {
        QFETCH(uint, code);
        QFETCH(QString, message);
        const EOSError error = OSError(code);
        QCOMPARE(error.ErrorCode, code);
        QCOMPARE(error.Message(), message);
        QCOMPARE(error.ClassName(), QStringLiteral("EOSError"));
    }

    void defaultErrorReportAppendsFullStopAfterLaterCharacters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added only when the last character's code is above that of '.' (0x2E), so
        // letters get one.
        QTest::newRow("letter") << "Failed" << "Failed.";
        QTest::newRow("full stop") << "Failed." << "Failed.";
        // '!' (0x21) and ',' (0x2C) are below '.', so nothing is added; digits and '/' (0x2F) are
        // above it.
        QTest::newRow("exclamation sorts before") << "Failed!" << "Failed!";
        QTest::newRow("digit sorts after") << "Code 5" << "Code 5.";
        QTest::newRow("slash sorts after") << "a/" << "a/.";
        QTest::newRow("comma sorts before") << "a," << "a,";
        // An empty message gets no full stop.
        QTest::newRow("empty") << "" << "";
    }
    void defaultErrorReportAppendsFullStopAfterLaterCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        fake::FakeDialogs dialogs;
        // The fake dialogs record the report instead of showing a window.
        Application().HandleException(Exception(message));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("QXPort"));
        QCOMPARE(dialogs.shown[0].text, shown);
    }

    void defaultErrorReportDropsAbortAndNamesMemoryExhaustion()
    {
        fake::FakeDialogs dialogs;
        // An EAbort thrown inside Guard is reported silently, with no dialog.
        Application().Guard([] { throw EAbort(QStringLiteral("stop")); });
        QVERIFY(dialogs.shown.isEmpty());
        // std::bad_alloc is named "Out of memory." and gets the class name EOutOfMemory.
        Application().Guard([] { throw std::bad_alloc(); });
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Out of memory.")});
        QCOMPARE(ExceptionClassName(std::bad_alloc()), QStringLiteral("EOutOfMemory"));
    }
};

QTEST_MAIN(SysUtilsTest)
#include "tst_sysutils.moc"
