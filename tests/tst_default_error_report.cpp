// The default report of an exception that leaves an event handler.

#include <QtTest>

#include "support/FakeDialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

class DefaultErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    // Set once before every case; each report's caption is expected to equal this title.
    void initTestCase() { Application().Title = u"QXPort"; }

    // A full stop follows only when the last character sorts after '.' (0x2E): '!' (0x21) and ','
    // (0x2C) stay as they are, while '/' (0x2F) and '5' (0x35) gain one; an empty message stays
    // empty.
    void defaultErrorReportAppendsFullStopAfterLaterCharacters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Failed" << "Failed.";
        QTest::newRow("full stop") << "Failed." << "Failed.";
        QTest::newRow("exclamation sorts before") << "Failed!" << "Failed!";
        QTest::newRow("digit sorts after") << "Code 5" << "Code 5.";
        QTest::newRow("slash sorts after") << "a/" << "a/.";
        QTest::newRow("comma sorts before") << "a," << "a,";
        QTest::newRow("empty") << "" << "";
    }
    void defaultErrorReportAppendsFullStopAfterLaterCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Each case makes its own FakeDialogs and reads back its shown list, one entry per dialog
        // with its kind, caption and text.
        fake::FakeDialogs dialogs;
        Application().HandleException(Exception(message.toStdString()));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("QXPort"));
        QCOMPARE(dialogs.shown[0].text, shown);
    }

    // An EAbort thrown inside Guard shows no dialog, while std::bad_alloc shows the fixed text
    // "Out of memory." and its class name reads EOutOfMemory.
    void defaultErrorReportDropsAbortAndNamesMemoryExhaustion()
    {
        fake::FakeDialogs dialogs;
        Application().Guard([] { throw EAbort("stop"); });
        QVERIFY(dialogs.shown.isEmpty());
        Application().Guard([] { throw std::bad_alloc(); });
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Out of memory.")});
        QCOMPARE(ExceptionClassName(std::bad_alloc()), std::string("EOutOfMemory"));
    }
};

QTEST_MAIN(DefaultErrorReportTest)
#include "tst_default_error_report.moc"
