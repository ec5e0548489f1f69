// The window against the real system: children of this test hold a profile's
// port, the scan lists them, and the closing commands end them.

#include <QtTest>

#include "formPortKontrol.h"
#include "support/SocketChildren.h"
#include "support/FakeDialogs.h"
#include "support/FrozenGroup.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

constexpr int Quenlor = 3;  // its one port: UDP 16072
constexpr std::uint16_t QuenlorPort = 16072;

// In the child: binds UDP sockets on the port at each address and keeps them.
std::function<bool()> holdUdp(std::vector<const char*> addresses)
{
    return [addresses] {
        for (const char* address : addresses)
            if (sockettest::BoundIpv4(SOCK_DGRAM, address, QuenlorPort).release() < 0)
                return false;
        return true;
    };
}

struct Fixture {
    fake::FakeDialogs dialogs;
    TfrmPortKontrol window;

    Fixture() { window.RadioGroup1->SetItemIndex(Quenlor); }

    QList<QTreeWidgetItem*> rows() const
    {
        QList<QTreeWidgetItem*> result;
        for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
            result << window.ListView1->topLevelItem(i);
        return result;
    }
    // Selects the child's one row and closes it, confirming only that row.
    void closeRowOf(pid_t pid)
    {
        const QList<QTreeWidgetItem*> listed = rowsOf(pid);
        QVERIFY(listed.size() == 1);
        window.ListView1->clearSelection();
        listed[0]->setSelected(true);
        dialogs.decide = [this, pid] {
            const auto selected = window.ListView1->selectedItems();
            return selected.size() == 1 && selected[0]->text(2) == QString::number(pid) ? toolkit::mrOk
                                                                                        : toolkit::mrCancel;
        };
        window.BitBtn1->click();
    }
    // Rows of no process, or of one that has ended, as a close that answers
    // before the end would leave them.
    int rowsWithoutLiveProcess() const
    {
        const QList<QTreeWidgetItem*> all = rows();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](const QTreeWidgetItem* row) {
            const pid_t pid = row->text(2).toInt();
            return pid == 0 || ::kill(pid, 0) != 0;  // signal 0 only asks whether it exists
        }));
    }
    QList<QTreeWidgetItem*> rowsOf(pid_t pid) const
    {
        QList<QTreeWidgetItem*> result;
        for (QTreeWidgetItem* row : rows())
            if (row->text(2) == QString::number(pid))
                result << row;
        return result;
    }
    // True when every listed row belongs to one of these children: only then
    // may a closing command be confirmed.
    bool onlyRowsOf(std::initializer_list<pid_t> pids) const
    {
        for (const QTreeWidgetItem* row : rows())
            if (std::none_of(pids.begin(), pids.end(), [&](pid_t pid) { return row->text(2) == QString::number(pid); }))
                return false;
        return true;
    }
};

}  // namespace

class ScanRealTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        toolkit::Application().Title = u"QXPort";
        InitializeTcpMenSet();
    }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    void aChildOnThePortIsListedAndClosedBySelection()
    {
        sockettest::Child child(holdUdp({"127.0.0.1"}));
        if (!child.ready())
            QSKIP("UDP 16072 on 127.0.0.1 is in use on this machine");
        Fixture f;
        const QList<QTreeWidgetItem*> listed = f.rowsOf(child.pid());
        QCOMPARE(listed.size(), qsizetype(1));
        QCOMPARE(listed[0]->text(0), QStringLiteral("16072"));
        QCOMPARE(listed[0]->text(1), QStringLiteral("UDP"));
        QCOMPARE(listed[0]->text(3), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(listed[0]->text(4), QCoreApplication::applicationDirPath() + u'/');

        listed[0]->setSelected(true);
        f.dialogs.decide = [&] {
            const auto selected = f.window.ListView1->selectedItems();
            return selected.size() == 1 && selected[0]->text(2) == QString::number(child.pid()) ? toolkit::mrOk
                                                                                                 : toolkit::mrCancel;
        };
        f.window.BitBtn1->click();
        QVERIFY(child.EndedBySignal(SIGKILL));
        QCOMPARE(f.dialogs.shown.size(), qsizetype(1));  // the question, no error
        f.window.BitBtn4->click();
        QVERIFY(f.rowsOf(child.pid()).isEmpty());
    }

    // Each close returns once its process has ended, so the scan that follows
    // it lists no row of the ended process, without a refresh.
    void tenClosesInARowLeaveNoRowOfAnEndedProcess()
    {
        Fixture f;
        for (int close = 1; close <= 10; ++close) {
            sockettest::Child child(holdUdp({"127.0.0.1"}));
            if (!child.ready())
                QSKIP("UDP 16072 on 127.0.0.1 is in use on this machine");
            f.window.BitBtn4->click();
            f.closeRowOf(child.pid());
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(f.rowsOf(child.pid()).isEmpty(), qPrintable(QStringLiteral("close %1").arg(close)));
            QVERIFY2(f.rowsWithoutLiveProcess() == 0, qPrintable(QStringLiteral("close %1").arg(close)));
            QCOMPARE(f.dialogs.texts().size(), qsizetype(close));  // the questions, no error
            QVERIFY(child.EndedBySignal(SIGKILL));
        }
    }

    // A frozen holder (a paused container's) takes the signal but lives on:
    // the close says that it could not end it, and the row stays.
    void aFrozenHolderIsRefusedWithTheWindowsMessage()
    {
        sockettest::Child child(holdUdp({"127.0.0.1"}));
        if (!child.ready())
            QSKIP("UDP 16072 on 127.0.0.1 is in use on this machine");
        {
            sockettest::FrozenGroup group(sockettest::FrozenGroup::Kind::V1Freezer, child.pid());
            if (!group.frozen())
                QSKIP(group.problem().c_str());
            Fixture f;
            f.closeRowOf(child.pid());
            if (QTest::currentTestFailed())
                return;
            const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
            QCOMPARE(f.dialogs.texts().size(), qsizetype(2));
            QCOMPARE(f.dialogs.texts().last(), QStringLiteral("HATA: %1 uygulaması sonlandırılamadı.").arg(name));
            QCOMPARE(f.rowsOf(child.pid()).size(), qsizetype(1));
        }
        QVERIFY(child.EndedBySignal(SIGKILL));  // thawed, the pending signal ends it
    }

    void closeAllEndsEveryListedChildOnceOrMore()
    {
        sockettest::Child twice(holdUdp({"127.0.0.1", "127.0.0.2"}));
        sockettest::Child once(holdUdp({"127.0.0.3"}));
        if (!twice.ready() || !once.ready())
            QSKIP("UDP 16072 is in use on this machine");
        Fixture f;
        QCOMPARE(f.rowsOf(twice.pid()).size(), qsizetype(2));
        QCOMPARE(f.rowsOf(once.pid()).size(), qsizetype(1));
        if (!f.onlyRowsOf({twice.pid(), once.pid()}))
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        f.dialogs.decide = [&] { return f.onlyRowsOf({twice.pid(), once.pid()}) ? toolkit::mrOk : toolkit::mrCancel; };
        f.window.BitBtn2->click();
        QVERIFY(twice.EndedBySignal(SIGKILL));
        QVERIFY(once.EndedBySignal(SIGKILL));
        // The second row of a process that is already ending may be refused.
        const QStringList texts = f.dialogs.texts();
        QVERIFY(texts.size() == 1 || texts.last() == QString::fromUtf8("HATA: Bazı uygulamalar sonlandırılamadı!"));
        f.window.BitBtn4->click();
        QVERIFY(f.rowsOf(twice.pid()).isEmpty());
        QVERIFY(f.rowsOf(once.pid()).isEmpty());
    }
};

QTEST_MAIN(ScanRealTest)
#include "tst_scan_real.moc"
