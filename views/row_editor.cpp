#include "row_editor.h"

#include "focus_ring.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// "09", not "9", as the list shows the time.
class TwoDigitBox final : public QSpinBox {
public:
    TwoDigitBox(int maximum, QWidget* parent) : QSpinBox(parent) {
        setRange(0, maximum);
        setWrapping(true);
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8);
    }

protected:
    [[nodiscard]] QString textFromValue(int value) const override {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }
};

} // namespace

// Unicode white space and the separators U+001C..U+001F, which QChar::isSpace
// leaves out, at both ends.
static bool is_blank(QChar c) {
    return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F);
}

QString trimmed_description(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && is_blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

RowEditor::RowEditor(AppointmentView entry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("row_editor"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);

    if (!entry.all_day()) {
        const auto make_box = [this, layout](const char* name, const QString& spoken, int maximum,
                                             std::optional<int> value) {
            auto* box = new TwoDigitBox(maximum, this);
            box->setObjectName(QString::fromLatin1(name));
            box->setAccessibleName(spoken);
            box->setValue(value.value_or(0));
            mark_focus(box, focus_ring_colour::red);
            box->installEventFilter(this);
            layout->addWidget(box);
            return box;
        };
        _hour = make_box("edit_hour", QStringLiteral("Hora"), 23, entry.hour());
        auto* colon = new QLabel(QStringLiteral(":"), this);
        colon->setObjectName(QStringLiteral("edit_colon"));
        layout->addWidget(colon);
        _minute = make_box("edit_minute", QStringLiteral("Minuto"), 59, entry.minute());
    }

    _description = new QLineEdit(entry.description(), this);
    _description->setObjectName(QStringLiteral("edit_description"));
    _description->setAccessibleName(QStringLiteral("Descrição"));
    mark_focus(_description, focus_ring_colour::red);
    _description->installEventFilter(this);
    layout->addWidget(_description, 1);

    // Leaving the row, by Tab or by a click elsewhere, keeps what was typed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old != nullptr && isAncestorOf(old) && (now == nullptr || !isAncestorOf(now))) {
            finish(true);
        }
    });
}

int RowEditor::hour() const {
    return _hour != nullptr ? _hour->value() : 0;
}

int RowEditor::minute() const {
    return _minute != nullptr ? _minute->value() : 0;
}

QString RowEditor::description() const {
    return _description->text();
}

bool RowEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            finish(false);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            finish(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RowEditor::finish(bool accept) {
    if (_finished) {
        return;
    }
    _finished = true;
    if (accept) {
        Q_EMIT accepted();
    } else {
        Q_EMIT cancelled();
    }
}
