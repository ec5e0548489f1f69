// The main window: its controls and texts, its geometry when resized, the tab
// order, Esc, when it scans, and what happens to an error in a handler.

#include <QtTest>

#include <QClipboard>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "PortProfiles.h"
#include "sys/Applications.h"
#include "support/ProfileTexts.h"
#include "formPortKontrol.h"
#include "support/ScriptedWindow.h"
#include "toolkit/Forms.h"
#include "toolkit/qt/Panel.h"
#include "toolkit/SysUtils.h"

using namespace platform;

namespace {

// Adds two steps to the scripted window that the tests below rely on. showActive waits until the
// window is also the active one, which the focus and key tests need. forgetCalls clears the
// recorded table calls, so a following verifyScans counts only what happens after it.
struct Fixture : fake::ScriptedWindow {
    // show() is enough for geometry, but QApplication::focusWidget stays null while no window of
    // the application is active. So every test that compares focus or sends keys starts here
    // instead.
    bool showActive()
    {
        window->show();
        window->activateWindow();
        // It returns false if the window does not become active within QtTest's default wait, and
        // callers then fail through their QVERIFY.
        return QTest::qWaitForWindowActive(window.get());
    }

    // Tests call this after show(), whose own scan would otherwise be counted with the one the
    // step under test makes.
    void forgetCalls()
    {
        system.tcpCalls.clear();
        system.udpCalls.clear();
    }
};

// The lookups that exactly `scans` scans of a profile make.
void verifyScans(const Fixture& f, int itemIndex, int scans)
{
    // A null profile fails the test here instead of being dereferenced below. QVERIFY returns from
    // this helper only, and the test is still marked failed.
    const PortProfile* profile = PortProfileAt(itemIndex);
    QVERIFY(profile != nullptr);
    // Expected lookups are scans times the number of ports. For example, a profile with 3 TCP
    // ports and 2 UDP ports, scanned once, expects 3 and 2 lookups; zero scans expects none of
    // either.
    QCOMPARE(f.system.tcpLookups(), scans * static_cast<int>(profile->TcpPorts.size()));
    QCOMPARE(f.system.udpLookups(), scans * static_cast<int>(profile->UdpPorts.size()));
}

// Rows as a scan adds them: port, kind, id, name, folder; returns the list.
QTreeWidget* fillList(Fixture& f, int rows)
{
    // Row i gets port 1024 + i and id 4000 + i, so row 1 reads 1025 and 4001, as the copy test
    // expects. The folder has non-ASCII letters and a space, so copied text shows that they come
    // through unchanged.
    for (int i = 0; i < rows; ++i)
        f.window->ListView1->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::number(1024 + i), QStringLiteral("TCP"), QString::number(4000 + i),
                        QStringLiteral("program%1").arg(i), QStringLiteral("/opt/ağ araçları/")}));
    // The list is returned so callers can select rows and move the focus in it directly.
    return f.window->ListView1;
}

// The row numbers come from the selection model, so a row counts once even though SelectRows
// selects every column in it. An empty selection gives an empty list.
QList<int> selectedRows(const QTreeWidget* list)
{
    QList<int> rows;
    for (const QModelIndex& row : list->selectionModel()->selectedRows())
        rows << row.row();
    return rows;
}

// Shows the window with three rows and gives the list the focus as Tab
// does; true once its first row is selected.
bool enterFilledList(Fixture& f)
{
    // Without an active window the focus move below would not take effect, so the helper gives up
    // at once.
    if (!f.showActive())
        return false;
    QTreeWidget* list = fillList(f, 3);
    // TabFocusReason is passed because entering by Tab is what selects the first row, as
    // enteringTheListByKeyboardSelectsItsRow shows. A programmatic focus with another reason is
    // not covered by that test.
    list->setFocus(Qt::TabFocusReason);
    // The selection may follow the focus event only after events are processed, so this polls with
    // event processing until it holds or the default wait ends.
    return QTest::qWaitFor([list] { return selectedRows(list) == QList<int>({0}); });
}

// Searches all descendants by object name, for the places where only QWidget geometry or parentage
// is needed.
QWidget* child(QWidget* window, const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); }

// A radio button takes clicks on its indicator and its text.
void clickItem(toolkit::TRadioGroup* group, int index)
{
    // A click at the default point hits the middle of the button. Instead, this clicks 8 pixels
    // from the left edge at half the height, where the indicator lies; for a button 18 pixels high
    // that is (8, 9).
    QAbstractButton* button = group->Button(index);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

}  // namespace

// Each test builds its own Fixture, so no window, recorded call, dialog or choice carries over
// from one test to the next.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // The application title is the caption of error boxes, which
    // anErrorInAHandlerGoesToTheErrorBox compares with "QXPort".
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    // --- structure and texts ---

    void controlsHaveTheirDesignerNamesAndKinds_data()
    {
        // Each row names a control, the object name of its direct parent and the class name that
        // moc reports for it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("kind");
        QTest::newRow("StatusBar1") << "StatusBar1" << "frmPortKontrol" << "QStatusBar";
        QTest::newRow("Panel1") << "Panel1" << "frmPortKontrol" << "toolkit::TPanel";
        QTest::newRow("Label1") << "Label1" << "Panel1" << "QLabel";
        QTest::newRow("Memo1") << "Memo1" << "Panel1" << "QPlainTextEdit";
        QTest::newRow("RadioGroup1") << "RadioGroup1" << "Panel1" << "toolkit::TRadioGroup";
        QTest::newRow("Panel2") << "Panel2" << "frmPortKontrol" << "toolkit::TPanel";
        QTest::newRow("Panel3") << "Panel3" << "Panel2" << "toolkit::TPanel";
        QTest::newRow("ListView1") << "ListView1" << "Panel3" << "QTreeWidget";
        QTest::newRow("Panel5") << "Panel5" << "Panel3" << "toolkit::TPanel";
        QTest::newRow("Panel4") << "Panel4" << "Panel2" << "toolkit::TPanel";
        // The four buttons share one parent and one class, so their rows are made in a loop.
        for (const char* button : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"})
            QTest::newRow(button) << button << "Panel4" << "QPushButton";
    }
    void controlsHaveTheirDesignerNamesAndKinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QString, kind);
        Fixture f;
        // The form's own object name is checked on every row, since it is the parent name expected
        // by the top-level rows.
        QCOMPARE(f.window->objectName(), QStringLiteral("frmPortKontrol"));
        const QWidget* control = f.window->findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        // The exact class name is compared, so a subclass of the expected class fails the row.
        // Namespaced classes appear with their namespace, as toolkit::TPanel.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
        // Only the direct parent is checked; the full chain follows from the parent rows together.
        QCOMPARE(control->parentWidget()->objectName(), parentName);
    }

    void windowHasItsCaptionSizeAndFont()
    {
        Fixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Zendra Port Kontrol"));
        QCOMPARE(f.window->size(), QSize(784, 541));
        QCOMPARE(f.window->font().families().value(0), QStringLiteral("Tahoma"));
        QCOMPARE(f.window->font().pointSize(), 8);
        QCOMPARE(f.window->Memo1->font().pointSize(), 8);
        // The status line keeps the system's font.
        QCOMPARE(f.window->StatusBar1->font(), QApplication::font(f.window->StatusBar1));
        // The minimum height grows by whatever the status bar takes beyond 17 pixels. With a bar
        // 22 high the minimum is 450 by 355.
        QCOMPARE(f.window->minimumSize(), QSize(450, 350) + QSize(0, f.window->StatusBar1->height() - 17));
    }

    void windowIsCentredWhenShown()
    {
        Fixture f;
        // The window has to be shown before its frame and screen are known.
        QVERIFY(f.show());
        const QRect screen = f.window->screen()->availableGeometry();
        // frameGeometry includes the title bar and borders, so the whole framed window is centred.
        // A one-pixel tolerance allows for halving odd sizes.
        const QPoint offset = f.window->frameGeometry().center() - screen.center();
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
    }

    void textsAreShownExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << "Program tarafından kullanılacak portlar";
        QTest::newRow("Panel5") << "Panel5"
                                << "Programın düzgün çalışması için gerekli TCP ve UDP portları aşağıdaki "
                                   "uygulamalar tarafından kullanılmaktadır.";
        QTest::newRow("BitBtn4") << "BitBtn4" << "T&azele";
        QTest::newRow("BitBtn1") << "BitBtn1" << "&Seçilen Programı Kapat";
        QTest::newRow("BitBtn2") << "BitBtn2" << "&Tüm Programları Kapat";
        QTest::newRow("BitBtn3") << "BitBtn3" << "&Kapat";
        QTest::newRow("RadioGroup1") << "RadioGroup1" << " Uygulama ";
        QTest::newRow("status line") << "StatusBar1Panel0" << "Version: 1.0";
    }
    void textsAreShownExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        Fixture f;
        QObject* control = f.window->findChild<QObject*>(name);
        QVERIFY(control != nullptr);
        // TPanel is tested first, then QGroupBox. Everything else, such as the buttons and the
        // status line's QLabel, is read through its text property.
        const char* property = qobject_cast<toolkit::TPanel*>(control) ? "caption"
                             : qobject_cast<QGroupBox*>(control)      ? "title"
                                                                      : "text";
        // The text is compared exactly, including the & of access keys and the spaces around the
        // group's title.
        QCOMPARE(control->property(property).toString(), text);
    }

    void labelSizesItselfToItsText()
    {
        Fixture f;
        QCOMPARE(f.window->Label1->pos(), QPoint(6, 8));
        // A label sized to its size hint shows its whole text and no more, whatever the font.
        QCOMPARE(f.window->Label1->size(), f.window->Label1->sizeHint());
    }

    void panelsHaveTheirBevelsAndInsets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("inset");
        using toolkit::TPanel;
        // In every row the inset is one pixel per bevel that is not bvNone, plus the border width.
        // Panel3 gives 1 + 1 + 1 = 3, Panel2 gives 1 + 2 = 3, and Panel4 gives 1 + 0 = 1.
        QTest::newRow("Panel1") << "Panel1" << int(TPanel::bvNone) << int(TPanel::bvNone) << 0 << 0;
        QTest::newRow("Panel2") << "Panel2" << int(TPanel::bvNone) << int(TPanel::bvLowered) << 2 << 3;
        QTest::newRow("Panel3") << "Panel3" << int(TPanel::bvRaised) << int(TPanel::bvLowered) << 1 << 3;
        QTest::newRow("Panel4") << "Panel4" << int(TPanel::bvRaised) << int(TPanel::bvNone) << 0 << 1;
        QTest::newRow("Panel5") << "Panel5" << int(TPanel::bvRaised) << int(TPanel::bvNone) << 0 << 1;
    }
    void panelsHaveTheirBevelsAndInsets()
    {
        QFETCH(QString, name);
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, border);
        QFETCH(int, inset);
        Fixture f;
        auto* panel = f.window->findChild<toolkit::TPanel*>(name);
        QVERIFY(panel != nullptr);
        QCOMPARE(int(panel->BevelOuter()), outer);
        QCOMPARE(int(panel->BevelInner()), inner);
        QCOMPARE(panel->BorderWidth(), border);
        // The contents rectangle is the panel's rectangle shrunk by the inset on all four sides.
        QCOMPARE(panel->contentsRect(), panel->rect().adjusted(inset, inset, -inset, -inset));
        // Panels never take the focus, so Tab passes only through the controls listed in the tab
        // order test.
        QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
    }

    void headingLineIsLeftJustifiedAndCentredVertically()
    {
        Fixture f;
        QCOMPARE(f.window->Panel5->Alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    }

    void memoIsReadOnlyFlatWrappingAndNoTabStop()
    {
        Fixture f;
        QPlainTextEdit* memo = f.window->Memo1;
        QVERIFY(memo->isReadOnly());
        // ClickFocus keeps the memo out of the Tab chain while a mouse click can still give it the
        // focus, as the memo tests do.
        QCOMPARE(memo->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(memo->frameShape(), QFrame::Box);
        QCOMPARE(memo->frameShadow(), QFrame::Plain);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Both scroll bars are off; the memo wraps at its width, so there is nothing to scroll
        // sideways.
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void radioGroupOffersTheSevenApplicationsWithTheFirstChosen()
    {
        Fixture f;
        // Seven items, in this order; the geometry test's fixed group size is laid out for exactly
        // seven.
        QCOMPARE(f.window->RadioGroup1->Items(),
                 QStringList({"Corvalis", "Pimsel", "Oblavo", "Quenlor", "Zendra", "Brisvand", "Telmora"}));
        // Qt Designer's copy of the items is the application table's names.
        QStringList names;
        // Each application name is turned into a QString through std::u16string, in table order.
        for (const KnownApplication& application : KnownApplications())
            names << QString::fromStdU16String(std::u16string(application.Name));
        // The group's items and the application table must agree in count, order and spelling.
        QCOMPARE(f.window->RadioGroup1->Items(), names);
        // Item 0 is chosen before the window is shown.
        QCOMPARE(f.window->RadioGroup1->ItemIndex(), 0);
    }

    void radioButtonsShareTheGroupsHeight()
    {
        Fixture f;
        // Button geometry is only laid out once the window is shown.
        QVERIFY(f.show());
        const toolkit::TRadioGroup* group = f.window->RadioGroup1;
        // The group keeps a fixed 147 by 131, as in the geometry table.
        QCOMPARE(group->size(), QSize(147, 131));
        int previousBottom = -1;
        for (int i = 0; i < 7; ++i) {
            const QRect place = group->Button(i)->geometry();
            // Each button lies wholly inside the group's contents rectangle; the index is the
            // failure message.
            QVERIFY2(group->contentsRect().contains(place), qPrintable(QString::number(i)));
            // Heights may differ by one pixel from the first button's, where the group's height
            // does not split evenly into seven.
            QVERIFY(qAbs(place.height() - group->Button(0)->height()) <= 1);
            // Each top lies below the previous bottom, so the buttons stand in item order without
            // overlapping. Starting at -1 lets the first button begin at 0.
            QVERIFY(place.top() > previousBottom);
            previousBottom = place.bottom();
        }
    }

    void ownerListHasItsColumns()
    {
        Fixture f;
        const QTreeWidget* list = f.window->ListView1;
        const QStringList captions = {"Port", "Tür", "Process ID", "Program Adı", "Program Klasörü"};
        const QList<int> widths = {50, 40, 70, 120, 500};
        // Column count and captions are checked together, so an extra or missing column fails.
        QCOMPARE(list->columnCount(), captions.size());
        for (int column = 0; column < captions.size(); ++column) {
            QCOMPARE(list->headerItem()->text(column), captions[column]);
            // Column widths are fixed in pixels; the last one, 500, is wider than the list at
            // design size.
            QCOMPARE(list->columnWidth(column), widths[column]);
        }
    }

    void ownerListSelectsOneWholeRowThatStaysVisible()
    {
        Fixture f;
        const QTreeWidget* list = f.window->ListView1;
        // No root decoration means rows start at the left edge, with no space kept for expand
        // marks.
        QVERIFY(!list->rootIsDecorated());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        // Inactive highlight colours equal the active ones, so the selected row stays visibly
        // marked after the focus leaves the list, as leavingTheListKeepsTheSelectionOnly expects.
        for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            QCOMPARE(list->palette().brush(QPalette::Inactive, role), list->palette().brush(QPalette::Active, role));
    }

    void headerClicksNeitherSortNorMoveColumns()
    {
        Fixture f;
        QTreeWidget* list = f.window->ListView1;
        QVERIFY(f.show());
        // Rows are added out of order, 30, 10 and 20, so any sort would move them.
        for (const char* port : {"30", "10", "20"})
            (new QTreeWidgetItem(list))->setText(0, QString::fromLatin1(port));
        QHeaderView* header = list->header();
        QVERIFY(!list->isSortingEnabled());
        QVERIFY(!header->sectionsClickable());
        QVERIFY(!header->sectionsMovable());
        // Clicks 10 pixels into the first section header, where a clickable header would sort by
        // port.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 10, 5));
        // The first and last rows keep the order they were added in.
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("30"));
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("20"));
    }

    void statusLineHasOnePanelToTheRightEnd()
    {
        Fixture f;
        QVERIFY(f.show());
        const QStatusBar* bar = f.window->StatusBar1;
        // The panel is looked up by name and must sit directly in the status bar.
        const QWidget* panel = child(f.window.get(), "StatusBar1Panel0");
        QVERIFY(panel->parentWidget() == bar);
        QCOMPARE(panel->minimumWidth(), 50);
        QVERIFY(bar->isSizeGripEnabled());
        // Nothing but the size grip lies to its right.
        QVERIFY(panel->geometry().right() > bar->width() - 30);
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }

    void buttonsShowTheirGlyphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("glyph");
        QTest::newRow("BitBtn4") << "BitBtn4" << QSize(32, 32);
        QTest::newRow("BitBtn1") << "BitBtn1" << QSize(16, 16);
        QTest::newRow("BitBtn2") << "BitBtn2" << QSize(16, 16);
        QTest::newRow("BitBtn3") << "BitBtn3" << QSize(16, 16);
    }
    void buttonsShowTheirGlyphs()
    {
        QFETCH(QString, name);
        QFETCH(QSize, glyph);
        Fixture f;
        const auto* button = f.window->findChild<QPushButton*>(name);
        // A button with no icon fails here, before its sizes are compared.
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->iconSize(), glyph);
        // The icon's first pixmap must already have the glyph size, so it is drawn without
        // scaling.
        QCOMPARE(button->icon().availableSizes().value(0), glyph);
    }

    // --- geometry ---

    void controlsFollowTheWindowSize_data()
    {
        QTest::addColumn<int>("grow");  // width
        QTest::addColumn<int>("rise");  // height
        QTest::newRow("design size") << 0 << 0;
        QTest::newRow("wider by 100") << 100 << 0;
        QTest::newRow("taller by 100") << 0 << 100;
        QTest::newRow("both by 100") << 100 << 100;
        QTest::newRow("smaller") << -60 << -40;
    }
    void controlsFollowTheWindowSize()
    {
        QFETCH(int, grow);
        QFETCH(int, rise);
        Fixture f;
        QVERIFY(f.show());
        // Design size is 784 by 541; each row adds its change, down to 724 by 501 for "smaller".
        const int w = 784 + grow;
        const int h = 541 + rise;
        f.window->resize(w, h);
        // Resizing a shown window may finish only after window system events, so this polls until
        // the size arrives.
        QTRY_COMPARE(f.window->size(), QSize(w, h));
        // The status bar is 17 pixels high unless its font needs more; the
        // lower area gives up what it takes beyond that.
        const int bar = f.window->StatusBar1->height();
        QCOMPARE(bar, qMax(17, f.window->StatusBar1->sizeHint().height()));
        // lower is the height the lower area is laid out against. With a 17-pixel bar it equals h;
        // with a 20-pixel bar it is h - 3.
        const int lower = h - (bar - 17);
        // Panel2 always ends where the bar begins: 145 + (lower - 162) = h - bar. At design size
        // with a 17-pixel bar, Panel2 is 379 high, ListView1 is 345 high, and BitBtn3 at y 330
        // ends at 363, inside Panel4's 373. The memo's 615 pixels end 6 short of the group at x
        // 629.
        const struct {
            const char* name;
            QRect place;
        } expected[] = {
            {"StatusBar1", {0, h - bar, w, bar}},   {"Panel1", {0, 0, w, 145}},
            {"Memo1", {8, 27, w - 169, 110}},       {"RadioGroup1", {w - 155, 8, 147, 131}},
            {"Panel2", {0, 145, w, lower - 162}},   {"Panel3", {3, 3, w - 164, lower - 168}},
            {"ListView1", {3, 25, w - 170, lower - 196}}, {"Panel5", {3, 3, w - 170, 22}},
            {"Panel4", {w - 161, 3, 158, lower - 168}}, {"BitBtn4", {6, 8, 147, 42}},
            {"BitBtn1", {6, 56, 147, 33}},          {"BitBtn2", {6, 95, 147, 33}},
            {"BitBtn3", {8, lower - 211, 145, 33}},
        };
        // On a mismatch the message gives the control's actual place and size.
        for (const auto& [name, place] : expected)
            QVERIFY2(child(f.window.get(), name)->geometry() == place,
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                    .arg(name)
                                    .arg(child(f.window.get(), name)->x())
                                    .arg(child(f.window.get(), name)->y())
                                    .arg(child(f.window.get(), name)->width())
                                    .arg(child(f.window.get(), name)->height())));
        // The label keeps its place, whatever the window's size.
        QCOMPARE(f.window->Label1->pos(), QPoint(6, 8));
    }

    // --- keyboard ---

    // Made as small as it goes, the window still shows every control whole,
    // none over another, and the text in its status line unclipped.
    void atItsLeastSizeNoControlOverlapsAnother()
    {
        Fixture f;
        QVERIFY(f.show());
        // A 1 by 1 request is clamped to the minimum size, which the next line waits for.
        f.window->resize(1, 1);
        QTRY_COMPARE(f.window->size(), f.window->minimumSize());
        // Checks the window's and each panel's direct children. The insides of the list, the memo
        // and the radio group are not walked.
        QList<QWidget*> containers = {f.window.get()};
        for (toolkit::TPanel* panel : f.window->findChildren<toolkit::TPanel*>())
            containers << panel;
        for (QWidget* parent : containers) {
            QList<QWidget*> controls;
            // Only visible direct children take part, so hidden helpers do not count as overlaps.
            for (QWidget* control : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (control->isVisible())
                    controls << control;
            for (qsizetype i = 0; i < controls.size(); ++i) {
                // Each control must have a non-empty rectangle inside its parent, and no two
                // siblings may intersect; the failure message names the control or the pair.
                QVERIFY2(!controls[i]->geometry().isEmpty(), qPrintable(controls[i]->objectName()));
                QVERIFY2(parent->rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
                for (qsizetype j = i + 1; j < controls.size(); ++j)
                    QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                             qPrintable(controls[i]->objectName() + u' ' + controls[j]->objectName()));
            }
        }
        const QLabel* status = f.window->StatusBar1Panel0;
        // The status line must keep at least one full line of its own font.
        QVERIFY(status->contentsRect().height() >= status->fontMetrics().height());
    }

    void tabRunsThroughTheControlsInOrder_data()
    {
        QTest::addColumn<int>("itemIndex");
        QTest::newRow("first item chosen") << 0;
        QTest::newRow("fourth item chosen") << 3;
    }
    void tabRunsThroughTheControlsInOrder()
    {
        QFETCH(int, itemIndex);
        Fixture f;
        // The choice is set before showing, so the focus the window opens with falls on that
        // item's button.
        f.window->RadioGroup1->SetItemIndex(itemIndex);
        QVERIFY(f.showActive());
        // The first control of the tab order has the focus when the window opens.
        QWidget* const radioStop = f.window->RadioGroup1->Button(itemIndex);
        QTRY_COMPARE(QApplication::focusWidget(), radioStop);
        // The order ends with the radio button again, so Tab from the last button wraps to the
        // start. The memo is absent, since its policy is ClickFocus.
        const QList<QWidget*> order = {radioStop, f.window->ListView1, f.window->BitBtn4, f.window->BitBtn1,
                                       f.window->BitBtn2, f.window->BitBtn3, radioStop};
        QCOMPARE(QApplication::focusWidget(), order.first());
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // Walks back from the next-to-last entry to index 0, so Shift+Tab retraces the same stops
        // in reverse.
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            // Key_Backtab with Shift is the event a real Shift+Tab produces.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    // --- the list by keyboard ---

    void enteringTheListByKeyboardSelectsItsRow_data()
    {
        QTest::addColumn<int>("selectedBefore");  // -1: none
        QTest::addColumn<int>("selectedOnEntry");
        QTest::addColumn<int>("selectedAfterDown");
        QTest::newRow("none selected: the first") << -1 << 0 << 1;
        QTest::newRow("the selected row stays") << 1 << 1 << 2;
    }
    void enteringTheListByKeyboardSelectsItsRow()
    {
        QFETCH(int, selectedBefore);
        QFETCH(int, selectedOnEntry);
        QFETCH(int, selectedAfterDown);
        Fixture f;
        QVERIFY(f.showActive());
        QTreeWidget* list = fillList(f, 3);
        // The row is selected without being made current, as a selection left over from before.
        if (selectedBefore >= 0)
            list->topLevelItem(selectedBefore)->setSelected(true);
        // The test enters the list by Tab from the radio group, as a user would.
        f.window->RadioGroup1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Selection and current row may follow the focus change only after events are processed,
        // hence the polling.
        QTRY_COMPARE(selectedRows(list), QList<int>({selectedOnEntry}));
        QTRY_COMPARE(list->currentIndex().row(), selectedOnEntry);
        QTest::keyClick(list, Qt::Key_Down);
        // Down moves one row from where entry left the selection: none selected gives 0 then 1,
        // and row 1 gives 1 then 2.
        QCOMPARE(selectedRows(list), QList<int>({selectedAfterDown}));
    }

    // A row is current only while the list has the focus; its selection stays.
    void leavingTheListKeepsTheSelectionOnly()
    {
        Fixture f;
        QVERIFY(enterFilledList(f));
        QTreeWidget* list = f.window->ListView1;
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.window->BitBtn4);
        // No row stays current once the focus has gone to BitBtn4, while row 1 stays selected.
        QVERIFY(!list->currentIndex().isValid());
        QCOMPARE(selectedRows(list), QList<int>({1}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Coming back by Shift+Tab makes the selected row current again.
        QTRY_COMPARE(list->currentIndex().row(), 1);
        QCOMPARE(selectedRows(list), QList<int>({1}));
    }

    void ctrlCCopiesTheSelectedRowTabSeparated()
    {
        Fixture f;
        QVERIFY(enterFilledList(f));
        QTreeWidget* list = f.window->ListView1;
        QTest::keyClick(list, Qt::Key_Down);
        // Clearing first means leftover clipboard text cannot pass the comparison.
        QApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        // Row 1's five columns are joined by tabs, with no tab or newline after the last one.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1025\tTCP\t4001\tprogram1\t/opt/ağ araçları/"));
    }

    void arrowKeysMoveTheChoiceAndScan()
    {
        Fixture f;
        QVERIFY(f.showActive());
        f.window->RadioGroup1->setFocus(Qt::TabFocusReason);
        // Forgets show's scan, so the check below sees only the scan the arrow key makes.
        f.forgetCalls();
        // Down on the checked button moves the choice to item 1 and scans that profile once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(f.window->RadioGroup1->ItemIndex(), 1);
        verifyScans(f, 1, 1);
        // The tab stop moved with the choice.
        f.window->BitBtn3->setFocus(Qt::TabFocusReason);
        // Tab from the last button now wraps to Button(1), the new choice.
        QTest::keyClick(f.window->BitBtn3, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.window->RadioGroup1->Button(1));
    }

    void escapeClicksKapatUnlessTheMemoHasTheFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("closes");
        QTest::newRow("list") << "ListView1" << true;
        QTest::newRow("refresh button") << "BitBtn4" << true;
        QTest::newRow("close-all button") << "BitBtn2" << true;
        QTest::newRow("memo") << "Memo1" << false;
    }
    void escapeClicksKapatUnlessTheMemoHasTheFocus()
    {
        QFETCH(QString, focus);
        QFETCH(bool, closes);
        Fixture f;
        QVERIFY(f.showActive());
        QWidget* target = f.window->findChild<QWidget*>(focus);
        // A mouse reason is used because the memo takes click focus only.
        target->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        // For this check, closing shows as the window no longer being visible.
        QCOMPARE(f.window->isVisible(), !closes);
    }

    void escapeFromTheRadioGroupCloses()
    {
        Fixture f;
        QVERIFY(f.showActive());
        f.window->RadioGroup1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!f.window->isVisible());
    }

    // The form has no default button: Enter clicks the focused button, and
    // nothing where no button has the focus.
    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        // Each focus row is made for both Return and keypad Enter, giving ten rows.
        for (const auto& [name, key] : {std::pair{"Enter", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}}) {
            QTest::addRow("%s on T&azele", name) << "BitBtn4" << int(key) << "scan";
            QTest::addRow("%s on &Seçilen", name) << "BitBtn1" << int(key) << "question";
            QTest::addRow("%s on &Tüm", name) << "BitBtn2" << int(key) << "question";
            QTest::addRow("%s on &Kapat", name) << "BitBtn3" << int(key) << "close";
            QTest::addRow("%s in the list", name) << "ListView1" << int(key) << "none";
        }
    }
    void enterClicksTheFocusedButton()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, effect);
        Fixture f;
        f.system.udpRows = {fake::UdpRow("0.0.0.0", 1025, 321)};
        // Every question box is answered with mrCancel, so the two close-program buttons stop
        // after asking and the window stays.
        f.dialogs.answer = toolkit::mrCancel;
        QVERIFY(f.showActive());
        f.window->ListView1->setCurrentItem(f.window->ListView1->topLevelItem(0));
        QWidget* target = f.window->findChild<QWidget*>(focus);
        target->setFocus(Qt::TabFocusReason);
        // Forgets show's scan, so only the scan made by Enter is counted.
        f.forgetCalls();
        // Keypad Enter is sent with KeypadModifier, as the keyboard would send it.
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // "scan" expects one scan of profile 0 and one question box for the close-program buttons.
        // Only "close" hides the window; every other effect expects no scan and no box.
        verifyScans(f, 0, effect == u"scan" ? 1 : 0);
        QCOMPARE(f.dialogs.shown.size(), effect == u"question" ? 1 : 0);
        QCOMPARE(f.window->isVisible(), effect != u"close");
    }

    void memoTextIsSelectedAndCopiedWithTheKeyboard()
    {
        Fixture f;
        QVERIFY(f.showActive());
        QPlainTextEdit* memo = f.window->Memo1;
        const QStringList lines = fake::Texts(PortProfileAt(0)->Lines);
        // A click near the top left focuses the memo, which ClickFocus allows.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(QApplication::focusWidget(), memo);
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        // Shift+End selects to the end of the visual line, so this holds while the first text line
        // fits the memo's width unwrapped.
        QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(memo->textCursor().selectedText(), lines[0]);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), lines[0]);
        // The caret moves with the arrows, and Shift extends the selection from it.
        QTest::keyClick(memo, Qt::Key_Down);
        QTest::keyClick(memo, Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(memo->textCursor().selectedText(), lines[1].left(3));
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        // selectedText separates paragraphs with U+2029, which is turned into newlines before
        // comparing with the joined lines.
        QCOMPARE(memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'), lines.join(u'\n'));
    }

    void memoStaysReadOnlyWhileItsTextIsSelected_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("letter") << int(Qt::Key_X) << int(Qt::NoModifier);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("cut") << int(Qt::Key_X) << int(Qt::ControlModifier);
        QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier);
    }
    void memoStaysReadOnlyWhileItsTextIsSelected()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        QVERIFY(f.showActive());
        QPlainTextEdit* memo = f.window->Memo1;
        const QString text = memo->toPlainText();
        // Clipboard text is set first, so a paste would change the memo if it were allowed.
        QApplication::clipboard()->setText(QStringLiteral("yapıştırılan"));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        // Everything is selected, so any editing key would replace the whole text.
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(memo->toPlainText(), text);
        QVERIFY(memo->isReadOnly());
        QVERIFY(f.window->isVisible());  // no key reached a button
    }

    // Simulated key clicks do not reach Qt's shortcut map here, so this holds
    // to the shortcut each caption gives its button.
    void captionsGiveTheirButtonsAccessKeys_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QKeySequence>("key");
        // Each key is Alt plus the letter after & in the caption.
        QTest::newRow("T&azele") << "BitBtn4" << QKeySequence(Qt::ALT | Qt::Key_A);
        QTest::newRow("&Seçilen") << "BitBtn1" << QKeySequence(Qt::ALT | Qt::Key_S);
        QTest::newRow("&Tüm") << "BitBtn2" << QKeySequence(Qt::ALT | Qt::Key_T);
        QTest::newRow("&Kapat") << "BitBtn3" << QKeySequence(Qt::ALT | Qt::Key_K);
    }
    void captionsGiveTheirButtonsAccessKeys()
    {
        QFETCH(QString, button);
        QFETCH(QKeySequence, key);
        Fixture f;
        QCOMPARE(f.window->findChild<QPushButton*>(button)->shortcut(), key);
    }

    void kapatClosesTheWindow()
    {
        Fixture f;
        QVERIFY(f.show());
        // click() runs the button's handler without any mouse or key event.
        f.window->BitBtn3->click();
        QVERIFY(!f.window->isVisible());
    }

    // --- when the scan runs ---

    void showingScansOnce()
    {
        Fixture f;
        verifyScans(f, 0, 0);  // creation in an empty folder scans nothing
        QVERIFY(f.show());
        // Showing scans profile 0 exactly once.
        verifyScans(f, 0, 1);
        // The memo holds profile 0's lines, one per line of text.
        QCOMPARE(f.window->Memo1->toPlainText().split(u'\n'), fake::Texts(PortProfileAt(0)->Lines));
    }

    void choosingAnotherItemScansItOnce()
    {
        Fixture f;
        QVERIFY(f.show());
        f.forgetCalls();
        // Choosing item 2 scans profile 2 once and shows its lines.
        clickItem(f.window->RadioGroup1, 2);
        QCOMPARE(f.window->RadioGroup1->ItemIndex(), 2);
        verifyScans(f, 2, 1);
        QCOMPARE(f.window->Memo1->toPlainText().split(u'\n'), fake::Texts(PortProfileAt(2)->Lines));
    }

    void clickingTheChosenItemScansNothing()
    {
        Fixture f;
        QVERIFY(f.show());
        f.forgetCalls();
        // Clicking the button already chosen changes no choice and starts no scan.
        clickItem(f.window->RadioGroup1, 0);
        QCOMPARE(f.window->RadioGroup1->ItemIndex(), 0);
        verifyScans(f, 0, 0);
    }

    void refreshScansOnceAndKeepsTheChoice()
    {
        Fixture f;
        // Item 4 is chosen before showing, so show scans profile 4.
        f.window->RadioGroup1->SetItemIndex(4);
        QVERIFY(f.show());
        // The UDP row is set after show, so only the refresh can list it.
        f.system.udpRows = {fake::UdpRow("0.0.0.0", 16051, 321)};
        f.forgetCalls();
        QTest::mouseClick(f.window->BitBtn4, Qt::LeftButton);
        verifyScans(f, 4, 1);
        QCOMPARE(f.window->RadioGroup1->ItemIndex(), 4);
        QCOMPARE(f.window->ListView1->topLevelItemCount(), 1);
        // Column 2 holds the process id, here 321.
        QCOMPARE(f.window->ListView1->topLevelItem(0)->text(2), QStringLiteral("321"));
    }

    // --- errors in handlers ---

    void anErrorInAHandlerGoesToTheErrorBox_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("show, letter at end") << "show" << "Tablo okunamadı" << "Tablo okunamadı.";
        QTest::newRow("choice, full stop at end") << "choice" << "Tablo okunamadı." << "Tablo okunamadı.";
        QTest::newRow("refresh, '!' comes before '.'") << "refresh" << "Tablo yok!" << "Tablo yok!";
        QTest::newRow("refresh, '/' comes after '.'") << "refresh" << "yol: a/" << "yol: a/.";
        QTest::newRow("refresh, digit at end") << "refresh" << "Kod 5" << "Kod 5.";
    }
    void anErrorInAHandlerGoesToTheErrorBox()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Fixture f;
        // Every UDP table call throws this message, so the first scan after it fails.
        f.system.onUdpTableCall = [message] { throw toolkit::Exception(message.toStdString()); };
        if (trigger == u"show") {
            QVERIFY(f.show());
        } else {
            // Show scans without error here, so the error box comes only from the choice or the
            // refresh.
            f.system.onUdpTableCall = nullptr;
            QVERIFY(f.show());
            f.system.onUdpTableCall = [message] { throw toolkit::Exception(message.toStdString()); };
            if (trigger == u"choice")
                clickItem(f.window->RadioGroup1, 3);
            else
                QTest::mouseClick(f.window->BitBtn4, Qt::LeftButton);
        }
        // Exactly one error box is shown, captioned with the application title.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs.shown[0].caption, QStringLiteral("QXPort"));
        // The rows expect a full stop added only when the last character sorts after '.'. '!'
        // (0x21) and '.' stay as they are, while '/' (0x2F), digits and letters get one.
        QCOMPARE(f.dialogs.shown[0].text, shown);

        // The window goes on: the next refresh scans as usual.
        f.system.onUdpTableCall = nullptr;
        f.system.udpRows = {fake::UdpRow("0.0.0.0", 16072, 77)};
        f.window->RadioGroup1->SetItemIndex(3);
        f.forgetCalls();
        QTest::mouseClick(f.window->BitBtn4, Qt::LeftButton);
        QVERIFY(f.window->isVisible());
        verifyScans(f, 3, 1);
        QCOMPARE(f.window->ListView1->topLevelItemCount(), 1);
        // Still one box: the successful refresh adds no further dialog.
        QCOMPARE(f.dialogs.shown.size(), 1);
    }

    void anAbortInAHandlerIsSilent()
    {
        Fixture f;
        QVERIFY(f.show());
        // EAbort from the table call ends the refresh without an error box, and the window stays
        // open.
        f.system.onUdpTableCall = [] { throw toolkit::EAbort("stop"); };
        QTest::mouseClick(f.window->BitBtn4, Qt::LeftButton);
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(f.window->isVisible());
    }
};

// QTEST_MAIN makes a full QApplication, which the windows, the focus and the clipboard need.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
