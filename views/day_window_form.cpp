#include "day_window.h"

#include "accessible_controls.h"
#include "focus_ring.h"
#include "palette.h"
#include "row_editor.h"
#include "row_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <chrono>

// The form that adds an entry: its time, end and "Dia todo", the
// description, and what it says when it adds nothing.

namespace {

// The text a time list shows for "no end".
const QString no_end = QStringLiteral("--");

QStringList two_digit_values(int count, int step) {
    QStringList values;
    for (int i = 0; i < count; ++i) {
        values.append(QStringLiteral("%1").arg(i * step, 2, 10, QLatin1Char('0')));
    }
    return values;
}

// The offered steps, and any minute typed over them: "7" or "07", 00 to 59.
void accept_any_minute(QComboBox* minute) {
    minute->setEditable(true);
    minute->setInsertPolicy(QComboBox::NoInsert);
    minute->lineEdit()->setMaxLength(2);
    minute->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-5]?[0-9]")), minute));
}

// The minute a list shows, or nothing when it shows none.
std::optional<int> minute_of(const QComboBox* minute) {
    bool number = false;
    const int value = minute->currentText().toInt(&number);
    return number && value >= 0 && value < 60 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QWidget* DayWindow::build_form() {
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("form_panel"));
    fill_background(form, tarvelin_palette::day_window);

    auto* caption = new QLabel(QStringLiteral("Descrição do compromisso:"), form);
    caption->setObjectName(QStringLiteral("description_caption"));
    caption->setFont(arial(10, true));

    _description = new QLineEdit(form);
    _description->setObjectName(QStringLiteral("description_entry"));
    _description->setAccessibleName(QStringLiteral("Descrição do compromisso"));
    _description->setFont(arial(10));
    mark_focus(_description, focus_ring_colour::red);
    connect(_description, &QLineEdit::returnPressed, this, &DayWindow::salvar);

    // Why the last "Incluir" added nothing; gone once the person types again.
    _form_message = new QLabel(form);
    _form_message->setObjectName(QStringLiteral("form_message"));
    _form_message->setFont(arial(9, true));
    _form_message->setWordWrap(true);
    _form_message->setStyleSheet(QStringLiteral("color: %1;").arg(css(QColor(0xB0, 0x00, 0x20))));
    _form_message->hide();
    connect(_description, &QLineEdit::textEdited, _form_message, &QWidget::hide);

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(0);
    layout->addWidget(build_time_row(form));
    layout->addSpacing(3);
    layout->addWidget(build_end_row(form));
    layout->addSpacing(3);
    layout->addWidget(build_repeat_row(form));
    layout->addSpacing(5);
    layout->addWidget(caption, 0, Qt::AlignLeft);
    layout->addSpacing(2);
    layout->addWidget(_description);
    layout->addSpacing(2);
    layout->addWidget(_form_message);
    return form;
}

namespace {

TimeSelector* make_selector(QWidget* row, const char* name, const QString& spoken,
                            const QStringList& values, int start) {
    auto* selector = new TimeSelector(row);
    // Before anything asks for its accessible interface.
    selector->setProperty(named_list_property, true);
    selector->setObjectName(QString::fromLatin1(name));
    selector->setAccessibleName(spoken);
    selector->setEditable(false);
    selector->addItems(values);
    selector->setCurrentIndex(start);
    mark_focus(selector, focus_ring_colour::red);
    return selector;
}

QLabel* colon_label(QWidget* row, const char* name) {
    auto* colon = new QLabel(QStringLiteral(":"), row);
    colon->setObjectName(QString::fromLatin1(name));
    return colon;
}

} // namespace

QWidget* DayWindow::build_time_row(QWidget* form) {
    auto* row = new QWidget(form);
    row->setObjectName(QStringLiteral("time_row"));
    fill_background(row, tarvelin_palette::day_window);

    const auto [hour, minute] = offered_start();
    _hour =
        make_selector(row, "hour_selector", QStringLiteral("Hora"), two_digit_values(24, 1), hour);
    _minute = make_selector(row, "minute_selector", QStringLiteral("Minuto"),
                            two_digit_values(12, 5), -1);
    accept_any_minute(_minute);
    _minute->setCurrentIndex(
        _minute->findText(QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'))));

    // Apart from the description: an all-day entry has no time.
    _all_day = new QCheckBox(QStringLiteral("Dia todo"), row);
    _all_day->setObjectName(QStringLiteral("all_day_check"));
    _all_day->setAccessibleName(QStringLiteral("Dia todo"));
    mark_focus(_all_day, focus_ring_colour::red);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_hour);
    layout->addWidget(colon_label(row, "time_colon"));
    layout->addWidget(_minute);
    layout->addStretch(1);
    layout->addWidget(_all_day);
    return row;
}

QWidget* DayWindow::build_end_row(QWidget* form) {
    auto* row = new QWidget(form);
    row->setObjectName(QStringLiteral("end_row"));
    fill_background(row, tarvelin_palette::day_window);

    auto* caption = new QLabel(QStringLiteral("até"), row);
    caption->setObjectName(QStringLiteral("end_caption"));
    _end_hour = make_selector(row, "end_hour_selector", QStringLiteral("Hora do fim"),
                              QStringList(no_end) + two_digit_values(24, 1), 0);
    _end_minute = make_selector(row, "end_minute_selector", QStringLiteral("Minuto do fim"),
                                two_digit_values(12, 5), 0);
    accept_any_minute(_end_minute);
    caption->setBuddy(_end_hour);

    // No end until an hour is chosen; no time at all for an all-day entry.
    const auto follow_choices = [this] {
        const bool timed = !_all_day->isChecked();
        _hour->setEnabled(timed);
        _minute->setEnabled(timed);
        _end_hour->setEnabled(timed);
        _end_minute->setEnabled(timed && _end_hour->currentIndex() > 0);
    };
    connect(_end_hour, &QComboBox::currentIndexChanged, this, follow_choices);
    connect(_all_day, &QCheckBox::toggled, this, follow_choices);
    follow_choices();

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption);
    layout->addSpacing(4);
    layout->addWidget(_end_hour);
    layout->addWidget(colon_label(row, "end_colon"));
    layout->addWidget(_end_minute);
    layout->addStretch(1);
    return row;
}

std::pair<int, int> DayWindow::offered_start() const {
    constexpr int usual = 9 * 60;
    const LocalTime now = _clock.now();
    const auto midnight = std::chrono::floor<std::chrono::days>(now);
    if (DayKey(local_date(now)) != _key) {
        return {9, 0};
    }
    // The quarter hour at or after now, to the minute; 09:00 while it is ahead.
    const auto since_midnight = std::chrono::ceil<std::chrono::minutes>(now - midnight);
    const int from = std::max(usual, (int(since_midnight.count()) + 14) / 15 * 15);
    // Taken: an entry's start, and the time up to its end (to midnight for an
    // end on a later day). All-day entries take no time.
    std::vector<std::pair<int, int>> taken;
    for (std::size_t i = 0; i < _appointments.entry_count(_key); ++i) {
        const AppointmentView entry(*_appointments.entry(_key, i));
        if (entry.all_day() || !entry.hour() || !entry.minute()) {
            continue;
        }
        const int start = *entry.hour() * 60 + *entry.minute();
        const std::optional<AppointmentEnd> end = entry.end();
        const int until = !end ? start + 1 : end->day ? 24 * 60 : end->hour * 60 + end->minute;
        taken.emplace_back(start, std::max(start + 1, until));
    }
    for (int t = from; t < 24 * 60; t += 15) {
        if (std::none_of(taken.begin(), taken.end(),
                         [t](const auto& span) { return span.first <= t && t < span.second; })) {
            return {t / 60, t % 60};
        }
    }
    // Nothing free left today: the day's last quarter hour.
    return {23, 45};
}

std::optional<AppointmentEnd> DayWindow::end_after(int start, int end) const {
    if (end > start) {
        return AppointmentEnd{std::nullopt, end / 60, end % 60};
    }
    if (end < start) {
        if (const std::optional<DayKey> next = day_after(_key, 1)) {
            return AppointmentEnd{next, end / 60, end % 60};
        }
    }
    return std::nullopt;
}

void DayWindow::say_in_form(const QString& text) {
    _form_message->setText(text);
    _form_message->setAccessibleName(text);
    _form_message->show();
}

void DayWindow::salvar() {
    const QString desc = trimmed_description(_description->text());
    if (desc.isEmpty()) {
        say_in_form(QStringLiteral("Escreva a descrição: sem ela, nada foi incluído."));
        _description->setFocus();
        return;
    }
    // Only a hand-edited file gives a day something other than a list; that
    // value is kept as it is, and there is nothing to add to.
    if (const Json* day = _appointments.find(_key); day != nullptr && !day->is_array()) {
        say_in_form(QStringLiteral("Este dia, no arquivo, não é uma lista: nada foi incluído."));
        return;
    }
    const bool all_day = _all_day->isChecked();
    const std::optional<int> minute = minute_of(_minute);
    const bool has_end = !all_day && _end_hour->currentIndex() > 0;
    const std::optional<int> end_minute = minute_of(_end_minute);
    if (!all_day && (!minute || (has_end && !end_minute))) {
        say_in_form(QStringLiteral("O minuto vai de 00 a 59: nada foi incluído."));
        (minute ? _end_minute : _minute)->setFocus();
        return;
    }
    const int hour = all_day ? 0 : _hour->currentIndex();
    Appointment entry = new_appointment(hour, all_day ? 0 : *minute, desc);
    AppointmentRef fields(entry);
    if (all_day) {
        fields.set_all_day(true);
    } else if (has_end) {
        fields.set_end(
            end_after(hour * 60 + *minute, (_end_hour->currentIndex() - 1) * 60 + *end_minute));
    }
    const std::optional<Recurrence> rule = chosen_rule();
    // The window closes with this entry: its list need not follow.
    disconnect(_following);
    if (rule) {
        const std::chrono::year_month_day now = today();
        _appointments.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
            return add_series(book, _key, entry, *rule, now);
        });
    } else {
        _appointments.append(_key, std::move(entry));
    }
    // Gone from the screen before the save, which a large book makes slow.
    hide();
    _save();
    close();
}
