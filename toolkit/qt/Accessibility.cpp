#include "Accessibility.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QSizeGrip>
#include <QWidget>

#include <algorithm>

#include "Panel.h"
#include "RadioGroup.h"

namespace toolkit {

namespace {

// What a screen reader calls the corner that resizes the window.
const QString SizeGripName = QStringLiteral("Boyutlandırma tutamacı");

// A panel shows its caption as text; a caption that is already the name of a
// control beside the panel (a heading line over a list) is read with that
// control rather than a second time.
class PanelView final : public QAccessibleWidget {
public:
    explicit PanelView(TPanel* panel) : QAccessibleWidget(panel, ShowsOwnText(panel) ? QAccessible::StaticText : QAccessible::Pane)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* panel = static_cast<const TPanel*>(widget());
        if (kind == QAccessible::Name && panel->accessibleName().isEmpty())
            return ShowsOwnText(panel) ? panel->Caption() : QString();
        return QAccessibleWidget::text(kind);
    }

private:
    static bool ShowsOwnText(const TPanel* panel)
    {
        if (panel->Caption().isEmpty() || !panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
            return false;
        const QList<QWidget*> siblings = panel->parentWidget() != nullptr
                                           ? panel->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)
                                           : QList<QWidget*>();
        return std::none_of(siblings.begin(), siblings.end(),
                            [panel](const QWidget* sibling) { return sibling->accessibleName() == panel->Caption(); });
    }
};

class RadioGroupView final : public QAccessibleWidget {
public:
    explicit RadioGroupView(TRadioGroup* group) : QAccessibleWidget(group, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TRadioGroup*>(widget())->title().remove(u'&').trimmed();
        return QAccessibleWidget::text(kind);
    }

    // The focus is the checked button's; the group only passes it on.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        state.focusable = false;
        return state;
    }
};

// A window of a class of its own, which Qt's views, asked before these for
// each class, have passed over; Qt's dialogs have views of their own.
bool IsFormWindow(const QString& className, QObject* object)
{
    return object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()
        && className == QLatin1String(object->metaObject()->className()) && !object->inherits("QDialog");
}

// Asked for each class of an object, the most derived first, after Qt's own
// views; a null answer leaves the object to the next class.
QAccessibleInterface* ViewFor(const QString& className, QObject* object)
{
    if (className == u"toolkit::TPanel")
        return new PanelView(static_cast<TPanel*>(object));
    if (className == u"toolkit::TRadioGroup")
        return new RadioGroupView(static_cast<TRadioGroup*>(object));
    if (IsFormWindow(className, object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

void InstallAccessibleViews() { QAccessible::installFactory(&ViewFor); }

// Qt keeps the first view it made of an object, and a control can be asked
// for as soon as it exists: the views are in force before any control is made.
Q_COREAPP_STARTUP_FUNCTION(InstallAccessibleViews)

}  // namespace

void NameSizeGrips(QWidget* form)
{
    for (QSizeGrip* grip : form->findChildren<QSizeGrip*>())
        grip->setAccessibleName(SizeGripName);
}

}  // namespace toolkit
