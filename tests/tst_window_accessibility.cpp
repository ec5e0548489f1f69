// What a screen reader learns of the window through Qt's accessibility
// interface: the name of every control, taken from the caption a user sees
// beside it, without access-key marks.

#include <QtTest>

#include <QAccessible>
#include <QSizeGrip>

#include "PortProfiles.h"
#include "support/ProfileTexts.h"
#include "formPortKontrol.h"
#include "support/ScriptedWindow.h"
#include "toolkit/Forms.h"

namespace {

using Fixture = fake::ScriptedWindow;

// Hands back Qt's accessibility view of the object. Every test except the name lookup below uses
// the result directly.
QAccessibleInterface* readerView(QObject* control) { return QAccessible::queryAccessibleInterface(control); }

// Yields an empty string when Qt gives no accessibility view, so a row that expects "" passes
// either when there is no view or when the view has an empty name.
QString nameOf(QObject* control)
{
    const QAccessibleInterface* view = readerView(control);
    return view != nullptr ? view->text(QAccessible::Name) : QString();
}

// The ListView1 row expects this heading line's text as the list's name, while the heading itself
// (Panel5) is expected to report no name.
const QString heading = QStringLiteral("Programın düzgün çalışması için gerekli TCP ve UDP portları aşağıdaki "
                                       "uygulamalar tarafından kullanılmaktadır.");

}  // namespace

class WindowAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // Set once before any fixture is built. The status line and message captions in these tests
    // depend on this title.
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    void everyControlIsNamedByItsCaption_data()
    {
        // Each row pairs an object name found in the window tree with the accessible name a screen
        // reader should get for it.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("memo, by the caption above it") << "Memo1" << "Program tarafından kullanılacak portlar";
        QTest::newRow("list, by its heading line") << "ListView1" << heading;
        // The heading's text is read as the list's name, so the panel must not repeat it as a name
        // of its own.
        QTest::newRow("heading line, read with the list it names") << "Panel5" << "";
        QTest::newRow("radio group, without the blanks around its caption") << "RadioGroup1" << "Uygulama";
        // The grip has no object name of its own, so the test below finds it by type under
        // StatusBar1.
        QTest::newRow("size grip") << "StatusBar1Grip" << "Boyutlandırma tutamacı";
        // The access-key mark is dropped, so "T&azele" must come out as "Tazele".
        QTest::newRow("T&azele") << "BitBtn4" << "Tazele";
        QTest::newRow("&Seçilen Programı Kapat") << "BitBtn1" << "Seçilen Programı Kapat";
        QTest::newRow("&Tüm Programları Kapat") << "BitBtn2" << "Tüm Programları Kapat";
        QTest::newRow("&Kapat") << "BitBtn3" << "Kapat";
        // The status bar and its first panel both report the same version text.
        QTest::newRow("status line") << "StatusBar1" << "Version: 1.0";
        QTest::newRow("status line's panel") << "StatusBar1Panel0" << "Version: 1.0";
        QTest::newRow("caption over the memo") << "Label1" << "Program tarafından kullanılacak portlar";
    }
    void everyControlIsNamedByItsCaption()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        // Each row builds a fresh window, so no row sees focus or state left over from another.
        Fixture f;
        // Only the size grip row searches by type, taking the first QSizeGrip under StatusBar1.
        // Every other row searches the whole window by object name.
        QObject* found = control == u"StatusBar1Grip" ? f.window->StatusBar1->findChild<QSizeGrip*>()
                                                      : f.window->findChild<QObject*>(control);
        QVERIFY(found != nullptr);
        QCOMPARE(nameOf(found), name);
    }

    void radioItemsAreNamedByTheirCaptions()
    {
        Fixture f;
        const QStringList items = f.window->RadioGroup1->Items();
        // The count is fixed at 7. Each item must be a radio button named by its own caption, and
        // only item 0 may be checked.
        QCOMPARE(items.size(), 7);
        for (int i = 0; i < items.size(); ++i) {
            QAccessibleInterface* item = readerView(f.window->RadioGroup1->Button(i));
            QCOMPARE(item->role(), QAccessible::RadioButton);
            QCOMPARE(item->text(QAccessible::Name), items[i]);
            QCOMPARE(item->state().checked, i == 0);
        }
    }

    // Screen readers take the first frame above a control for its window:
    // only the window is one, and its panels are panes.
    void windowIsTheOnlyWindowAndPanelsArePanes()
    {
        Fixture f;
        QVERIFY(f.show());
        QCOMPARE(readerView(f.window.get())->role(), QAccessible::Window);
        // Goes through every descendant widget. The failure message carries the object name so the
        // offending control can be found.
        for (QWidget* control : f.window->findChildren<QWidget*>()) {
            const QAccessible::Role role = readerView(control)->role();
            QVERIFY2(role != QAccessible::Window && role != QAccessible::Border, qPrintable(control->objectName()));
        }
        // Plain panels must read as panes and the radio group as a grouping, not as windows or
        // borders.
        QCOMPARE(readerView(f.window->Panel2)->role(), QAccessible::Pane);
        QCOMPARE(readerView(f.window->RadioGroup1)->role(), QAccessible::Grouping);
    }

    // The focus is the checked button's; the group does not claim it as well.
    void onlyTheCheckedRadioItemHasTheFocus()
    {
        Fixture f;
        QVERIFY(f.show());
        // Activation comes first because keyboard focus only lands in an active window. The group
        // is then given tab focus.
        f.window->activateWindow();
        f.window->RadioGroup1->setFocus(Qt::TabFocusReason);
        // Focus arrives asynchronously once the window is active, so the check is retried until
        // button 0, the checked one, holds it.
        QTRY_VERIFY(readerView(f.window->RadioGroup1->Button(0))->state().focused);
        QVERIFY(!readerView(f.window->RadioGroup1)->state().focused);
    }

    void memoIsReportedAsReadOnlyTextWithItsLines()
    {
        Fixture f;
        QVERIFY(f.show());
        QAccessibleInterface* memo = readerView(f.window->Memo1);
        QCOMPARE(memo->role(), QAccessible::EditableText);
        QVERIFY(memo->state().readOnly);
        QVERIFY(memo->state().multiLine);
        QAccessibleTextInterface* text = memo->textInterface();
        QVERIFY(text != nullptr);
        // The memo's whole text, split on newlines, must match the lines of the first port profile
        // line for line.
        QCOMPARE(text->text(0, text->characterCount()).split(u'\n'), fake::Texts(PortProfileAt(0)->Lines));
    }

    // A control added later without a caption of its own would be silent.
    void noControlThatTakesTheFocusIsNameless()
    {
        Fixture f;
        QVERIFY(f.show());
        // The check covers only visible controls that can take focus themselves.
        for (QWidget* control : f.window->findChildren<QWidget*>()) {
            // A control whose focus goes on to another is named by that one.
            if (control->focusPolicy() == Qt::NoFocus || !control->isVisible() || control->focusProxy() != nullptr)
                continue;
            // The class name is added to the message because a nameless control may also have no
            // object name.
            QVERIFY2(!nameOf(control).isEmpty(), qPrintable(control->objectName() + u' '
                                                            + QString::fromLatin1(control->metaObject()->className())));
        }
    }
};

QTEST_MAIN(WindowAccessibilityTest)
#include "tst_window_accessibility.moc"
