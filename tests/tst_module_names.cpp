// Module names through the real system layer under a Turkish locale, which
// Qt sets from the environment as the program starts (the test's
// environment names tr_TR.UTF-8, built into the build tree): in it the
// C library's lower case of 'I' is not 'i', yet a module name in any ASCII
// case still finds its module, and letters outside ASCII match only
// themselves.

#include <QtTest>

#include <cctype>
#include <clocale>

#include "platform/WinApi.h"

using namespace platform;

class ModuleNamesTest : public QObject {
    Q_OBJECT

private slots:
    // The fixture: the process runs under the Turkish locale, where the C
    // library's case rules differ from ASCII's.
    void initTestCase()
    {
        QCOMPARE(std::setlocale(LC_CTYPE, nullptr), "tr_TR.UTF-8");
        QVERIFY(std::tolower('I') != 'i');
    }

    void namesInAnyAsciiCaseFindTheirModule_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("module");
        QTest::newRow("upper case") << QByteArray("IPHLPAPI.DLL") << QByteArray("iphlpapi.dll");
        QTest::newRow("mixed case") << QByteArray("Kernel32.DLL") << QByteArray("kernel32.dll");
        QTest::newRow("loaded on demand") << QByteArray("PSAPI.DLL") << QByteArray("psapi.dll");
    }
    void namesInAnyAsciiCaseFindTheirModule()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, module);
        const HMODULE loaded = LoadLibraryA(name.constData());
        QVERIFY(loaded != nullptr);
        QCOMPARE(loaded, GetModuleHandleA(module.constData()));
        QCOMPARE(GetModuleHandleA(name.constData()), loaded);
        QVERIFY(FreeLibrary(loaded));
    }

    // The dotted capital İ and the dotless ı are other letters, not I and i.
    void lettersOutsideAsciiMatchOnlyThemselves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dotted capital") << QStringLiteral("İPHLPAPİ.DLL");
        QTest::newRow("dotless small") << QStringLiteral("ıphlpapı.dll");
    }
    void lettersOutsideAsciiMatchOnlyThemselves()
    {
        QFETCH(QString, name);
        SetLastError(0);
        QCOMPARE(LoadLibraryA(name.toUtf8().constData()), HMODULE(nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    }
};

QTEST_GUILESS_MAIN(ModuleNamesTest)
#include "tst_module_names.moc"
