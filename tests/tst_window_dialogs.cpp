// The program's own boxes as Qt shows them: the confirmation question, the
// plain message and the error report; their captions, icons, buttons, keys,
// modality and place.

#include <QtTest>

#include <QMessageBox>
#include <QPushButton>

#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

namespace {

// The texts are sorted, so the comparison does not depend on the order in which the box lays out
// its buttons.
QStringList buttonTexts(const QMessageBox* box)
{
    QStringList texts;
    for (const QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// Gives null when no button carries the text.
QAbstractButton* buttonWithText(const QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Once the box is up, records what it shows and answers it with `answer`.
// Gives up after a few seconds, closing whatever box there is, so that no
// test waits for ever.
struct BoxAnswer {
    // Runs once, on the first visible modal message box found.
    std::function<void(QMessageBox*)> answer;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    QStringList buttons;
    QString defaultButton, escapeButton;
    bool modal = false;
    // Distance from the box frame's centre to the centre of the screen's available area. Near zero
    // means the box is centred on the screen.
    QPoint centreOffset;
    // The widget the box was parented to.
    QWidget* owner = nullptr;
    bool seen = false;

    // Must be called before the blocking dialog call. The timer then fires inside the box's own
    // modal event loop, every 10 ms.
    void arm()
    {
        auto* poll = new QTimer(qApp);
        // Kept behind a shared pointer so the non-mutable lambda can still count its misses.
        auto tries = std::make_shared<int>(0);
        // Captures this, so the BoxAnswer must stay alive until the box has been answered. In
        // these tests it is a local that outlives the blocking call.
        QObject::connect(poll, &QTimer::timeout, qApp, [this, poll, tries] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                // After 500 misses at 10 ms, about five seconds, polling ends and any stray
                // message box is rejected, so the blocking call returns.
                if (++*tries > 500) {
                    poll->deleteLater();
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (auto* stray = qobject_cast<QMessageBox*>(widget))
                            stray->reject();
                }
                return;
            }
            // Polling stops before the answer is given, so a later tick cannot answer the same box
            // a second time.
            poll->stop();
            poll->deleteLater();
            record(box);
            answer(box);
        });
        poll->start(10);
    }

    void record(QMessageBox* box)
    {
        seen = true;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        textFormat = box->textFormat();
        buttons = buttonTexts(box);
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        // Counted as modal only when the box is modal and also blocks the whole application.
        modal = box->isModal() && box->windowModality() == Qt::ApplicationModal;
        centreOffset = box->frameGeometry().center() - box->screen()->availableGeometry().center();
        owner = box->parentWidget();
    }
};

void pressKey(QMessageBox* box, Qt::Key key) { QTest::keyClick(box, key); }

}  // namespace

class WindowDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Application().Title = u"QXPort"; }

    void questionAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << "Enter" << int(mrOk);
        // TAMAM has the focus as the box opens, so the keys there answer OK.
        QTest::newRow("Enter at the focus") << "Enter at the focus" << int(mrOk);
        QTest::newRow("keypad Enter at the focus") << "keypad Enter at the focus" << int(mrOk);
        QTest::newRow("TAMAM clicked") << "TAMAM" << int(mrOk);
        QTest::newRow("Esc") << "Esc" << int(mrCancel);
        QTest::newRow("Vazgeç clicked") << "Vazgeç" << int(mrCancel);
        // Closing from the title bar is simulated by close() and must count as Cancel.
        QTest::newRow("title bar close") << "close" << int(mrCancel);
    }
    void questionAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        BoxAnswer box;
        box.answer = [how](QMessageBox* shown) {
            if (how.endsWith(u"at the focus"))
                QVERIFY(shown->isAncestorOf(QApplication::focusWidget()));
            if (how == u"Enter")
                pressKey(shown, Qt::Key_Return);
            else if (how == u"Enter at the focus")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else if (how == u"keypad Enter at the focus")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            else if (how == u"Esc")
                pressKey(shown, Qt::Key_Escape);
            else if (how == u"close")
                shown->close();
            else
                QTest::mouseClick(buttonWithText(shown, how), Qt::LeftButton);
        };
        box.arm();
        // Blocks until the armed answer closes the box. The returned code is then compared with
        // mrOk or mrCancel.
        const int answer = MessageDlg(u"42 - uygulama.exe uygulaması sonlandırılsın mı?",
                                      mtConfirmation, ButtonSet(mbOK) | ButtonSet(mbCancel), 0);
        QVERIFY(box.seen);
        QCOMPARE(answer, result);
    }

    void questionLooksAsItShould()
    {
        BoxAnswer box;
        box.answer = [](QMessageBox* shown) { pressKey(shown, Qt::Key_Escape); };
        box.arm();
        MessageDlg(u"Listedeki tüm uygulamalar sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0);
        QVERIFY(box.seen);
        QCOMPARE(box.caption, QStringLiteral("Onay"));
        QCOMPARE(box.text, QStringLiteral("Listedeki tüm uygulamalar sonlandırılsın mı?"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.buttons, QStringList({"TAMAM", "Vazgeç"}));
        QCOMPARE(box.defaultButton, QStringLiteral("TAMAM"));
        QCOMPARE(box.escapeButton, QStringLiteral("Vazgeç"));
        QVERIFY(box.modal);
        // Two pixels of slack allow for rounding when the frame centre is computed.
        QVERIFY2(box.centreOffset.manhattanLength() <= 2, "not centred on the screen");
    }

    void plainMessageAndErrorReport_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::newRow("message") << "message" << "QXPort" << int(QMessageBox::NoIcon);
        QTest::newRow("error") << "error" << "Başka başlık" << int(QMessageBox::Critical);
    }
    void plainMessageAndErrorReport()
    {
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        // Angle brackets in a program's name are no markup.
        const QString text = QStringLiteral("HATA: <b>kalın</b> uygulaması sonlandırılamadı.");
        // The one-button box is answered once with Return and once with Escape. Every check is
        // repeated for each key.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            BoxAnswer box;
            box.answer = [key](QMessageBox* shown) { pressKey(shown, key); };
            box.arm();
            // ShowMessage takes no caption, so the expected "QXPort" there comes from the title
            // set in initTestCase.
            if (kind == u"message")
                ShowMessage(text.toStdU16String());
            else
                dialogs().ShowError(caption.toStdU16String(), text.toStdU16String());
            QVERIFY(box.seen);
            QCOMPARE(box.caption, caption);
            QCOMPARE(box.text, text);
            QCOMPARE(box.textFormat, Qt::PlainText);
            QCOMPARE(int(box.icon), icon);
            QCOMPARE(box.buttons, QStringList({"TAMAM"}));
            QVERIFY(box.modal);
            QVERIFY2(box.centreOffset.manhattanLength() <= 2, "not centred on the screen");
        }
    }

    // The layers that open a box name no window: it belongs to the active
    // window, else to the shown one, and is centred on the screen even when
    // that window is not.
    void boxBelongsToTheProgramsWindowYetIsCentredOnTheScreen_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("the active window") << true;
        QTest::newRow("a shown window that is not active") << false;
    }
    void boxBelongsToTheProgramsWindowYetIsCentredOnTheScreen()
    {
        QFETCH(bool, active);
        QWidget window;
        window.resize(300, 200);
        // The window sits near the top-left corner, so its centre differs from the screen's
        // centre. A box centred on the window would fail the offset check.
        window.move(window.screen()->availableGeometry().topLeft() + QPoint(10, 10));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (active) {
            window.activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), &window);
        } else {
            // With no active window, the box has to fall back to the shown window as its owner.
            QApplication::setActiveWindow(nullptr);
            QCOMPARE(QApplication::activeWindow(), nullptr);
        }
        BoxAnswer box;
        box.answer = [](QMessageBox* shown) { pressKey(shown, Qt::Key_Return); };
        box.arm();
        ShowMessage(u"HATA: uygulama.exe uygulaması sonlandırılamadı.");
        QVERIFY(box.seen);
        // The box is parented to the test window in both cases.
        QCOMPARE(box.owner, &window);
        QVERIFY(box.modal);
        QVERIFY2(box.centreOffset.manhattanLength() <= 2, "not centred on the screen");
    }

    void theErrorReportOfAnEscapedExceptionUsesTheTitle()
    {
        BoxAnswer box;
        box.answer = [](QMessageBox* shown) { pressKey(shown, Qt::Key_Return); };
        box.arm();
        // The exception escapes the lambda inside Guard. The report uses the application title as
        // caption and adds a full stop, so "Tablo okunamadı" becomes "Tablo okunamadı.".
        Application().Guard([] { throw Exception("Tablo okunamadı"); });
        QVERIFY(box.seen);
        QCOMPARE(box.caption, QStringLiteral("QXPort"));
        QCOMPARE(box.text, QStringLiteral("Tablo okunamadı."));
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(WindowDialogsTest)
#include "tst_window_dialogs.moc"
