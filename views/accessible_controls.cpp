#include "accessible_controls.h"

#include "click_label.h"
#include "month_view.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

namespace {

// A title strip label: a button to whoever cannot see it. Pressing it goes
// through the label's own mouse handling, as a click of the user would.
class LabelButton final : public QAccessibleWidget {
public:
    explicit LabelButton(QWidget* label) : QAccessibleWidget(label, QAccessible::Button) {}

    [[nodiscard]] QStringList actionNames() const override {
        return {QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& action) override {
        if (action != QAccessibleActionInterface::pressAction()) {
            return;
        }
        QWidget* label = widget();
        const QPointF at = QRectF(label->rect()).center();
        const QPointF global = label->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        const QPointer<QWidget> alive = label;
        QApplication::sendEvent(label, &press);
        if (alive) {
            QApplication::sendEvent(label, &release);
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A drop-down list named by its accessible name. On Unix Qt names a list by its
// current value and expects a label to name it; the value is still given, as
// the value, and the open list is its one child, as with Qt's own.
class NamedList final : public QAccessibleWidget {
public:
    explicit NamedList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return combo()->accessibleName();
        case QAccessible::Value:
            return combo()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    [[nodiscard]] int childCount() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == combo()->view() ? 0 : -1;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            combo()->showPopup();
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    [[nodiscard]] QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// A window with the role it has for the user (Window is what AT-SPI calls a
// frame); a dialog also says when it is modal.
class RoleWindow final : public QAccessibleWidget {
public:
    RoleWindow(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (class_name == QLatin1String("ClickLabel")) {
        return new LabelButton(widget);
    }
    if (class_name == QLatin1String("QComboBox") &&
        object->property(named_list_property).toBool()) {
        return new NamedList(static_cast<QComboBox*>(widget));
    }
    if (class_name == QLatin1String("DayWindow")) {
        return new RoleWindow(widget, QAccessible::Dialog);
    }
    if (class_name == QLatin1String("QWidget") && widget->isWindow() &&
        widget->findChild<MonthView*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return new RoleWindow(widget, QAccessible::Window);
    }
    return nullptr;
}

} // namespace

void install_accessible_controls() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
}
