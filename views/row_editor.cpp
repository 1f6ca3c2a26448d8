/*
 * Builds and runs the small form that edits one appointment in place: start and end time, all-day
 * box, description and repetition. The constructor fills the controls from the entry and its rule,
 * the getters read them back, and `follow_choices` keeps the enabled state in step with the
 * all-day box, the end hour and the repeat list. Enter, Escape and loss of focus all lead to
 * `finish`, which emits accepted or cancelled once. The free functions convert dates, fill the
 * repeat controls and trim descriptions.
 */
#include "row_editor.h"

#include "focus_ring.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// "09", not "9", as the list shows the time.
class TwoDigitBox final : public QSpinBox {
public:
    // The width leaves room for three digits plus a margin, so two digits fit without clipping.
    // Wrapping makes a step up from the maximum land on the minimum, 59 to 00 for minutes.
    TwoDigitBox(int maximum, QWidget* parent) : QSpinBox(parent) {
        setRange(0, maximum);
        setWrapping(true);
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8);
    }

protected:
    // Pads to two places in base 10 with zeros, so 7 reads "07". A box showing its special value
    // text at the minimum bypasses this.
    [[nodiscard]] QString textFromValue(int value) const override {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }
};

} // namespace

namespace {

using std::chrono::year_month_day;

QDate qdate_of(year_month_day date) {
    return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))};
}

year_month_day date_of(const QDate& date) {
    return {std::chrono::year(date.year()), std::chrono::month(unsigned(date.month())),
            std::chrono::day(unsigned(date.day()))};
}

} // namespace

// A position in this list is cast to and from RepeatChoice, so both must change together. The
// list's size also marks where the editor's extra entry "outra regra" begins.
const QStringList& repeat_choice_texts() {
    // In the order of RepeatChoice.
    static const QStringList texts = {QStringLiteral("não"),
                                      QStringLiteral("todo dia"),
                                      QStringLiteral("dias úteis"),
                                      QStringLiteral("toda semana"),
                                      QStringLiteral("a cada 2 semanas"),
                                      QStringLiteral("todo mês"),
                                      QStringLiteral("todo ano")};
    return texts;
}

// Encodes "no end date" as the minimum date, one day before `first`. For a first day of 10/03/2024
// the minimum is 09/03/2024, shown as "sem fim", and 10/03/2024 is the earliest real end.
// `repeat_until_of` undoes this.
QDateEdit* make_repeat_until(QWidget* parent, const char* name, const DayKey& first,
                             std::optional<year_month_day> date) {
    auto* until = new QDateEdit(parent);
    until->setObjectName(QString::fromLatin1(name));
    until->setAccessibleName(QStringLiteral("Repete até"));
    const auto& parts = first.parts();
    // The parts are taken as year, month and day. A key without exactly three parts has no single
    // date, so the current day stands in as the start.
    const QDate from = parts.size() == 3 ? QDate(int(parts[0]), int(parts[1]), int(parts[2]))
                                         : QDate::currentDate();
    until->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    until->setCalendarPopup(true);
    // The day before the first reads "sem fim": no end date.
    until->setMinimumDate(from.addDays(-1));
    until->setSpecialValueText(QStringLiteral("sem fim"));
    until->setDate(date ? qdate_of(*date) : until->minimumDate());
    mark_focus(until, focus_ring_colour::red);
    return until;
}

// Reads a control made by `make_repeat_until`; its minimum date means no end, not a date to store.
std::optional<year_month_day> repeat_until_of(const QDateEdit* until) {
    if (until->date() <= until->minimumDate()) {
        return std::nullopt;
    }
    return date_of(until->date());
}

// Unicode white space and the separators U+001C..U+001F, which QChar::isSpace
// leaves out, at both ends.
static bool is_blank(QChar c) {
    return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F);
}

// Moves two indexes inwards and copies once. Text that is entirely blank takes `begin` up to
// `end`, the second loop then does nothing, and the result is empty. Blanks between words stay.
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

// The time line must be built before the repeat line: `follow_choices` runs during both and
// touches the repeat controls once `_repeat` is set. `_rule` is stored first because the repeat
// line reads it.
RowEditor::RowEditor(AppointmentView entry, const DayKey& day, std::optional<Recurrence> rule,
                     QWidget* parent)
    : QWidget(parent), _rule(std::move(rule)) {
    setObjectName(QStringLiteral("row_editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    layout->addWidget(build_time_line(entry));

    _description = new QLineEdit(entry.description(), this);
    _description->setObjectName(QStringLiteral("edit_description"));
    _description->setAccessibleName(QStringLiteral("Descrição"));
    mark_focus(_description, focus_ring_colour::red);
    _description->installEventFilter(this);
    layout->addWidget(_description);
    layout->addWidget(build_repeat_line(day));

    // Leaving the row, by Tab or by a click elsewhere, keeps what was typed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moving from one control of the row to another, say hour to minute, is not leaving. A
        // null `now`, as when the focus goes to another application, is.
        if (old != nullptr && isAncestorOf(old) && (now == nullptr || !isAncestorOf(now))) {
            finish(true);
        }
    });
}

QWidget* RowEditor::build_time_line(AppointmentView entry) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("edit_time_line"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const auto make_box = [this, line, layout](const char* name, const QString& spoken, int minimum,
                                               int maximum, int value) {
        auto* box = new TwoDigitBox(maximum, line);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(spoken);
        // Has to come before `setValue`: the box starts with a range from 0, which would clamp an
        // end hour of -1 to 0 and turn "no end" into midnight.
        box->setMinimum(minimum);
        box->setValue(value);
        mark_focus(box, focus_ring_colour::red);
        box->installEventFilter(this);
        layout->addWidget(box);
        return box;
    };
    const auto colon = [line, layout](const char* name) {
        auto* label = new QLabel(QStringLiteral(":"), line);
        label->setObjectName(QString::fromLatin1(name));
        layout->addWidget(label);
    };
    // An entry without a time starts at 00:00 here.
    _hour = make_box("edit_hour", QStringLiteral("Hora"), 0, 23, entry.hour().value_or(0));
    colon("edit_colon");
    _minute = make_box("edit_minute", QStringLiteral("Minuto"), 0, 59, entry.minute().value_or(0));

    auto* until = new QLabel(QStringLiteral("até"), line);
    until->setObjectName(QStringLiteral("edit_end_caption"));
    layout->addSpacing(4);
    layout->addWidget(until);
    const std::optional<AppointmentEnd> end = entry.end();
    // Below 00, the end's hour reads "--": no end.
    _end_hour =
        make_box("edit_end_hour", QStringLiteral("Hora do fim"), -1, 23, end ? end->hour : -1);
    // The special text replaces the minimum value, -1. Since the box wraps, stepping up from 23
    // gives "--" and then "00".
    _end_hour->setSpecialValueText(QStringLiteral("--"));
    colon("edit_end_colon");
    _end_minute =
        make_box("edit_end_minute", QStringLiteral("Minuto do fim"), 0, 59, end ? end->minute : 0);

    _all_day = new QCheckBox(QStringLiteral("Dia todo"), line);
    _all_day->setObjectName(QStringLiteral("edit_all_day"));
    _all_day->setAccessibleName(QStringLiteral("Dia todo"));
    _all_day->setChecked(entry.all_day());
    mark_focus(_all_day, focus_ring_colour::red);
    _all_day->installEventFilter(this);
    layout->addStretch(1);
    layout->addWidget(_all_day);

    // Connected after all the time controls exist, because `follow_choices` uses each of them. The
    // direct call below sets the first state, as values set before the connection triggered
    // nothing.
    connect(_all_day, &QCheckBox::toggled, this, &RowEditor::follow_choices);
    connect(_end_hour, &QSpinBox::valueChanged, this, &RowEditor::follow_choices);
    follow_choices();
    return line;
}

QWidget* RowEditor::build_repeat_line(const DayKey& day) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("edit_repeat_line"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Repete:"), line);
    caption->setObjectName(QStringLiteral("edit_repeat_caption"));
    _repeat = new QComboBox(line);
    _repeat->setObjectName(QStringLiteral("edit_repeat"));
    _repeat->setAccessibleName(QStringLiteral("Repete"));
    _repeat->addItems(repeat_choice_texts());
    if (_rule) {
        const std::optional<RepeatChoice> choice = choice_of(*_rule);
        if (!choice) {
            // Brought by an import: kept as it is unless another is chosen.
            _repeat->addItem(QStringLiteral("outra regra"));
        }
        // A rule that matches no choice selects the entry just added: seven texts plus one make a
        // count of 8, so index 7.
        _first_choice = choice ? int(*choice) : _repeat->count() - 1;
    }
    _repeat->setCurrentIndex(_first_choice);
    mark_focus(_repeat, focus_ring_colour::red);
    _repeat->installEventFilter(this);
    caption->setBuddy(_repeat);

    auto* until_caption = new QLabel(QStringLiteral("até"), line);
    until_caption->setObjectName(QStringLiteral("edit_repeat_until_caption"));
    _repeat_until =
        make_repeat_until(line, "edit_repeat_until", day, _rule ? _rule->until : std::nullopt);
    // Read back from the control rather than from the rule, so that `repeat_changed` compares like
    // with like, including the minimum date that means no end.
    _first_until = _repeat_until->date();
    _repeat_until->installEventFilter(this);
    until_caption->setBuddy(_repeat_until);
    // Connected only now: filling the list and selecting an entry change the index, and
    // `follow_choices` would then use `_repeat_until` before it was made.
    connect(_repeat, &QComboBox::currentIndexChanged, this, &RowEditor::follow_choices);
    follow_choices();

    layout->addWidget(caption);
    layout->addWidget(_repeat);
    layout->addWidget(until_caption);
    layout->addWidget(_repeat_until);
    layout->addStretch(1);
    return line;
}

// Compares with the opening state, so a choice changed and then put back counts as unchanged.
bool RowEditor::repeat_changed() const {
    return _repeat->currentIndex() != _first_choice || _repeat_until->date() != _first_until;
}

std::optional<Recurrence> RowEditor::rule() const {
    const std::optional<std::chrono::year_month_day> until = repeat_until_of(_repeat_until);
    // An index past the known texts is "outra regra", which has no RepeatChoice to cast to. The
    // imported rule is returned with the end date shown.
    if (_repeat->currentIndex() >= int(repeat_choice_texts().size())) {
        Recurrence kept = _rule.value_or(Recurrence{});
        kept.until = until;
        // A chosen end date replaces a number of repetitions; with "sem fim" the rule's own count
        // stays.
        if (until) {
            kept.count.reset();
        }
        return kept;
    }
    return recurrence_for(RepeatChoice(_repeat->currentIndex()), until);
}

void RowEditor::follow_choices() {
    const bool with_time = timed();
    _hour->setEnabled(with_time);
    _minute->setEnabled(with_time);
    _end_hour->setEnabled(with_time);
    _end_minute->setEnabled(with_time && _end_hour->value() >= 0);
    // Null while the time line is being built, before the repeat controls exist.
    if (_repeat != nullptr) {
        // Index 0 is "não", and without repetition an end date has no use.
        _repeat_until->setEnabled(_repeat->currentIndex() > 0);
    }
}

bool RowEditor::timed() const {
    return !_all_day->isChecked();
}

int RowEditor::hour() const {
    return _hour->value();
}

int RowEditor::minute() const {
    return _minute->value();
}

// Does not look at the all-day box, so it can return a pair while `timed` is false; ask `timed`
// first.
std::optional<std::pair<int, int>> RowEditor::end_time() const {
    if (_end_hour->value() < 0) {
        return std::nullopt;
    }
    return std::pair(_end_hour->value(), _end_minute->value());
}

// The text as typed, blanks at the ends included.
QString RowEditor::description() const {
    return _description->text();
}

// Installed on the controls themselves, so it sees these keys before they do. Returning true stops
// the key there, so Enter or Escape does nothing further in the control or its parents.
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
    // Set before emitting, because a receiver that hides the editor or moves the focus can
    // re-enter through the focus handler. Without this order, Escape could be followed by an
    // accept.
    _finished = true;
    if (accept) {
        Q_EMIT accepted();
    } else {
        Q_EMIT cancelled();
    }
}
