// The window's layout is described twice, for Qt Designer (formPortKontrol.ui)
// and for the system's own controls on Windows (app/windows/FormLayout.cpp):
// both hold the same control tree, places at 96 dots per inch, anchors, tab
// order, texts, list columns and radio items, as this test states them.

#include <QtTest>

#include <QFile>
#include <QXmlStreamReader>

#include <map>

#include "FormLayout.h"

namespace {

// The expected values that both descriptions must match; place is left, top, width and height, as
// QRect's constructor takes them.
struct TreeControl {
    QString parent;
    QRect place;
    QString anchors;  // the letters of left, top, right, bottom in that order
};

// The control tree of the window.
const std::map<QString, TreeControl>& ControlTree()
{
    // Built once on first use; a std::map iterates by name, so the test visits controls
    // alphabetically, not parent before child. "frmPortKontrol" as a parent is the window itself,
    // which has no entry here.
    static const std::map<QString, TreeControl> tree = {
        {"StatusBar1", {"frmPortKontrol", {0, 524, 784, 17}, "LRB"}},
        {"Panel1", {"frmPortKontrol", {0, 0, 784, 145}, "LTR"}},
        {"Label1", {"Panel1", {6, 8, 184, 13}, "LT"}},
        {"Memo1", {"Panel1", {8, 27, 615, 110}, "LTRB"}},
        {"RadioGroup1", {"Panel1", {629, 8, 147, 131}, "TR"}},
        {"Panel2", {"frmPortKontrol", {0, 145, 784, 379}, "LTRB"}},
        {"Panel3", {"Panel2", {3, 3, 620, 373}, "LTRB"}},
        {"ListView1", {"Panel3", {3, 25, 614, 345}, "LTRB"}},
        {"Panel5", {"Panel3", {3, 3, 614, 22}, "LTR"}},
        {"Panel4", {"Panel2", {623, 3, 158, 373}, "TRB"}},
        {"BitBtn1", {"Panel4", {6, 56, 147, 33}, "LT"}},
        {"BitBtn2", {"Panel4", {6, 95, 147, 33}, "LT"}},
        {"BitBtn3", {"Panel4", {8, 330, 145, 33}, "RB"}},
        {"BitBtn4", {"Panel4", {6, 8, 147, 42}, "LT"}},
    };
    return tree;
}

// Both descriptions must list exactly these names in this order; only these six controls take
// focus by Tab.
const QStringList TabOrder = {"RadioGroup1", "ListView1", "BitBtn4", "BitBtn1", "BitBtn2", "BitBtn3"};

// Letters come out in the fixed order L, T, R, B, whatever the bit values, so a string compare
// checks the anchors; akRight|akBottom gives "RB", and zero gives an empty string.
QString Letters(unsigned anchors)
{
    QString letters;
    if (anchors & form::akLeft)
        letters += u'L';
    if (anchors & form::akTop)
        letters += u'T';
    if (anchors & form::akRight)
        letters += u'R';
    if (anchors & form::akBottom)
        letters += u'B';
    return letters;
}

// Each anchor name is found by substring search, so separators and brackets around it do not
// matter; a value holding akTop and akRight gives "TR". A control with no anchors property counts
// as left and top, "LT".
QString Letters(const QString& designerAnchors)
{
    unsigned anchors = 0;
    const std::pair<const char*, unsigned> names[] = {
        {"akLeft", form::akLeft}, {"akTop", form::akTop}, {"akRight", form::akRight}, {"akBottom", form::akBottom}};
    for (const auto& [name, bit] : names)
        if (designerAnchors.contains(QLatin1String(name)))
            anchors |= bit;
    return Letters(anchors == 0 ? form::akLeft | form::akTop : anchors);
}

// Copies by the view's length, so the Windows texts need no terminating zero.
QString Text(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// What Qt Designer's file says of each control.
struct DesignerControl {
    QString parent;
    QRect place;
    // Kept as the raw property text; Letters turns it into the same form as TreeControl::anchors
    // before comparing.
    QString anchors;
    QString text;  // text, title or caption
};

// Form-wide lists, each filled in the order its strings appear in the file.
struct DesignerForm {
    std::map<QString, DesignerControl> controls;
    QStringList tabStops;
    QStringList columns;
    QStringList columnWidths;
    QStringList radioItems;
};

// Reads the file as a stream; a file that cannot be opened or does not parse stops the whole test
// run with qFatal. Each test calls it anew.
DesignerForm ReadDesignerFile()
{
    QFile file(QStringLiteral(QXPORT_SOURCE_DIR "/app/formPortKontrol.ui"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("formPortKontrol.ui cannot be read");
    DesignerForm form;
    QXmlStreamReader xml(&file);
    // Only start and end elements of widgets change this stack, so its last name is the control
    // that any nested property belongs to.
    QStringList widgets;    // the open widgets, innermost last
    QString property;       // the property being read
    // Where the strings of the current property go when that property is a list; null for
    // single-valued properties.
    QStringList* list = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString element = xml.name().toString();
        if (xml.isStartElement()) {
            if (element == u"widget") {
                const QString name = xml.attributes().value(QStringLiteral("name")).toString();
                // The outermost widget, the window, gets no parent; every inner widget's parent is
                // the innermost widget still open.
                if (!widgets.isEmpty())
                    form.controls[name].parent = widgets.back();
                widgets << name;
            } else if (element == u"property" || element == u"attribute") {
                property = xml.attributes().value(QStringLiteral("name")).toString();
                // Reset at every property or attribute, so strings of a later property never land
                // in an earlier list.
                list = property == u"columnWidths" ? &form.columnWidths : property == u"items" ? &form.radioItems : nullptr;
            } else if (element == u"rect" && widgets.size() > 1) {
                QRect& place = form.controls[widgets.back()].place;
                // moveLeft and moveTop keep the size, and setWidth and setHeight keep the corner,
                // so x=6 then width=147 and the reverse order both give left 6, width 147.
                while (xml.readNextStartElement()) {
                    const QString side = xml.name().toString();
                    const int value = xml.readElementText().toInt();
                    if (side == u"x") place.moveLeft(value);
                    else if (side == u"y") place.moveTop(value);
                    else if (side == u"width") place.setWidth(value);
                    else if (side == u"height") place.setHeight(value);
                }
            } else if (element == u"string" && widgets.size() > 1) {
                const QString text = xml.readElementText();
                DesignerControl& control = form.controls[widgets.back()];
                // A list property wins first; on ListView1 each text string is a column caption,
                // so that control's own text stays empty.
                if (list != nullptr)
                    *list << text;
                else if (property == u"anchors")
                    control.anchors = text;
                else if (property == u"text" && widgets.back() == u"ListView1")
                    form.columns << text;
                else if (property == u"text" || property == u"title" || property == u"caption")
                    control.text = text;
            } else if (element == u"tabstop") {
                form.tabStops << xml.readElementText();
            }
        } else if (xml.isEndElement() && element == u"widget") {
            // Pops the innermost widget, so later properties go to its parent again.
            widgets.removeLast();
        }
    }
    if (xml.hasError())
        qFatal("formPortKontrol.ui: %s", qPrintable(xml.errorString()));
    return form;
}

}  // namespace

class FormLayoutsTest : public QObject {
    Q_OBJECT

private slots:
    void bothDescriptionsHoldTheControlTree()
    {
        const DesignerForm designer = ReadDesignerFile();
        const form::Description& windows = form::PortKontrolForm();
        // The Windows description lists the window itself as well, as its first control.
        QCOMPARE(windows.controls.size(), ControlTree().size() + 1);  // and the form itself
        for (const auto& [name, expected] : ControlTree()) {
            const form::Control& control = form::ControlNamed(windows, name.toStdString());
            // Rebuilds the Windows place as a QRect so it compares the same way as the designer's.
            const QRect place(control.place.left, control.place.top, control.place.width, control.place.height);
            QVERIFY2(place == expected.place, qPrintable(name + QStringLiteral(" on Windows")));
            QCOMPARE(QString::fromLatin1(control.parent.data(), static_cast<qsizetype>(control.parent.size())),
                     expected.parent);
            QCOMPARE(Letters(control.anchors), expected.anchors);
            const auto found = designer.controls.find(name);
            QVERIFY2(found != designer.controls.end(), qPrintable(name));
            QVERIFY2(found->second.place == expected.place, qPrintable(name + QStringLiteral(" in Qt Designer's file")));
            QCOMPARE(found->second.parent, expected.parent);
            QCOMPARE(Letters(found->second.anchors), expected.anchors);
            // The same texts on both systems; the status bar's is its one panel's.
            const QString designerText =
                name == u"StatusBar1" ? designer.controls.at(QStringLiteral("StatusBar1Panel0")).text : found->second.text;
            // Both texts become QStrings, so a difference in any character fails the compare.
            QCOMPARE(Text(control.text), designerText);
        }
        // The window's origin is ignored; only its width and height are checked.
        const form::Control& window = windows.controls.front();
        QCOMPARE(QRect(0, 0, window.place.width, window.place.height), QRect(0, 0, 784, 541));
        QCOMPARE(Text(window.text), QStringLiteral("Zendra Port Kontrol"));
    }

    void bothDescriptionsHaveTheTabOrder()
    {
        // Tab stops come from the designer file in file order.
        QCOMPARE(ReadDesignerFile().tabStops, TabOrder);
        QStringList windows;
        for (std::string_view name : form::PortKontrolForm().tabOrder)
            windows << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        QCOMPARE(windows, TabOrder);
    }

    void bothDescriptionsHaveTheColumnsAndTheRadioItems()
    {
        const DesignerForm designer = ReadDesignerFile();
        QStringList captions, widths, items;
        for (const form::Column& column : form::PortKontrolForm().listColumns) {
            captions << Text(column.caption);
            widths << QString::number(column.width);
        }
        for (std::u16string_view item : form::PortKontrolForm().radioItems)
            items << Text(item);
        QCOMPARE(captions, designer.columns);
        QCOMPARE(widths, designer.columnWidths);
        QCOMPARE(items, designer.radioItems);
        // Widths are compared as the strings that QString::number gives, the same form the
        // designer file holds them in, and are also fixed to these five values.
        QCOMPARE(widths, QStringList({"50", "40", "70", "120", "500"}));
    }
};

// Needs no GUI application: the test reads a file and static data only.
QTEST_GUILESS_MAIN(FormLayoutsTest)
#include "tst_form_layouts.moc"
