/*
 * Turns calendar dates into series edits and back. The form's repeat row yields a rule, the
 * question bar holds one pending answer as a callback, and change_repeat picks between starting,
 * altering and ending a series. Such changes run through change_series, which copies the series
 * out of the book before the edit, keeps that copy in _undo and then saves. undo_series works from
 * the copy: it removes what the change left, then rebuilds days, entries and the record order.
 * build_series_bar has to run before ask_series, which uses its widgets.
 */
#include "day_window.h"

#include "accessible_controls.h"
#include "focus_ring.h"
#include "palette.h"
#include "row_editor.h"
#include "row_widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>

// Repeating appointments in the day window: "Repete" in the form, the
// question "Só este" or "Todos" when an occurrence is edited or deleted, and
// taking a whole series' change back.

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Gives nothing for a verbatim key, for one without exactly three parts, or for a day the calendar
// lacks: 2026, 2, 30 has three parts but fails ok().
std::optional<year_month_day> date_of(const DayKey& key) {
    const auto& parts = key.parts();
    if (key.is_verbatim() || parts.size() != 3) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(int(parts[0])),
                              std::chrono::month(unsigned(parts[1])),
                              std::chrono::day(unsigned(parts[2]))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

} // namespace

// Counts in whole days since the epoch, so month ends and leap years need no care: 31 January 2026
// plus 1 is 1 February, and a negative count goes back. A key that is no date gives nothing.
std::optional<DayKey> DayWindow::day_after(const DayKey& key, int days) {
    const std::optional<year_month_day> date = date_of(key);
    if (!date) {
        return std::nullopt;
    }
    return DayKey(year_month_day(sys_days(*date) + std::chrono::days(days)));
}

// Signed: from 30 January to 2 February is 3, the other way round -3. Nothing if either key is no
// date.
std::optional<int> DayWindow::days_between(const DayKey& from, const DayKey& to) {
    const std::optional<year_month_day> a = date_of(from);
    const std::optional<year_month_day> b = date_of(to);
    if (!a || !b) {
        return std::nullopt;
    }
    return int((sys_days(*b) - sys_days(*a)).count());
}

std::chrono::year_month_day DayWindow::today() const {
    return local_date(_clock.now());
}

QWidget* DayWindow::build_repeat_row(QWidget* form) {
    auto* row = new QWidget(form);
    row->setObjectName(QStringLiteral("repeat_row"));
    fill_background(row, tarvelin_palette::day_window);

    auto* caption = new QLabel(QStringLiteral("Repete:"), row);
    caption->setObjectName(QStringLiteral("repeat_caption"));
    _repeat = new QComboBox(row);
    _repeat->setObjectName(QStringLiteral("repeat_selector"));
    _repeat->setProperty(named_list_property, true);
    _repeat->setAccessibleName(QStringLiteral("Repete"));
    _repeat->addItems(repeat_choice_texts());
    mark_focus(_repeat, focus_ring_colour::red);
    caption->setBuddy(_repeat);

    auto* until_caption = new QLabel(QStringLiteral("até"), row);
    until_caption->setObjectName(QStringLiteral("repeat_until_caption"));
    _repeat_until = make_repeat_until(row, "repeat_until", _key);
    until_caption->setBuddy(_repeat_until);
    // The end date can be set only while a repetition is chosen; index 0 is the choice without
    // one.
    const auto follow_repeat = [this] {
        _repeat_until->setEnabled(_repeat->currentIndex() > 0);
    };
    connect(_repeat, &QComboBox::currentIndexChanged, this, follow_repeat);
    // The signal comes only with a later change of index, so the first state of the date field is
    // set by hand.
    follow_repeat();

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(_repeat);
    layout->addWidget(until_caption);
    layout->addWidget(_repeat_until);
    layout->addStretch(1);
    return row;
}

// The list index is cast straight to RepeatChoice, so repeat_choice_texts() must keep its texts in
// the order of that enum's values.
std::optional<Recurrence> DayWindow::chosen_rule() const {
    return recurrence_for(RepeatChoice(_repeat->currentIndex()), repeat_until_of(_repeat_until));
}

// A UID alone does not make a series, since a single event may carry one too; the book must also
// hold a series record for it. An empty result means a single entry.
std::string DayWindow::series_of(const Appointment& entry) const {
    std::string uid = AppointmentView(entry).uid();
    if (uid.empty() || _appointments.book().series_record(uid) == nullptr) {
        return {};
    }
    return uid;
}

QWidget* DayWindow::build_series_bar() {
    _series_bar = new QWidget(this);
    _series_bar->setObjectName(QStringLiteral("series_bar"));
    fill_background(_series_bar, tarvelin_palette::day_window);
    _series_text = new QLabel(_series_bar);
    _series_text->setObjectName(QStringLiteral("series_question"));
    _series_text->setFont(arial(9, true));
    _series_text->setWordWrap(true);

    // Each button carries one of three answers: false for this occurrence, true for the whole
    // series, nullopt for cancelling.
    const auto make_button = [this](const char* name, const QString& text, const QString& spoken,
                                    std::optional<bool> all) {
        auto* button = new QPushButton(text, _series_bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(spoken);
        button->setFont(arial(9, true));
        button->setAutoDefault(false);
        mark_focus(button, focus_ring_colour::red);
        connect(button, &QPushButton::clicked, this, [this, all] { responder_serie(all); });
        return button;
    };
    auto* alone =
        make_button("series_this_one", QStringLiteral("Só este"), QStringLiteral("Só este"), false);
    auto* all = make_button("series_all", QStringLiteral("Todos"),
                            QStringLiteral("Todos os da série"), true);
    auto* cancel = make_button("series_cancel", QStringLiteral("Cancelar"),
                               QStringLiteral("Cancelar"), std::nullopt);
    setTabOrder(alone, all);
    setTabOrder(all, cancel);

    auto* layout = new QHBoxLayout(_series_bar);
    layout->setContentsMargins(10, 3, 10, 0);
    layout->setSpacing(4);
    layout->addWidget(_series_text, 1);
    layout->addWidget(alone);
    layout->addWidget(all);
    layout->addWidget(cancel);
    _series_bar->hide();
    return _series_bar;
}

// Returns at once; the answer runs later, from responder_serie. Only one question is pending at a
// time, so asking again replaces the earlier callback.
void DayWindow::ask_series(const QString& question, std::function<void(bool all)> answer) {
    _series_answer = std::move(answer);
    _series_text->setText(question);
    _series_bar->setAccessibleDescription(question);
    _series_bar->show();
    _series_bar->findChild<QPushButton*>(QStringLiteral("series_this_one"))->setFocus();
}

void DayWindow::responder_serie(std::optional<bool> all) {
    if (!_series_answer) {
        return;
    }
    // Taken out of the member before it is called, so the answer may itself ask a new question
    // without having it wiped afterwards. The explicit nullptr is needed because a moved-from
    // std::function need not be empty.
    std::function<void(bool)> answer = std::move(_series_answer);
    _series_answer = nullptr;
    _series_bar->hide();
    if (all) {
        answer(*all);
    } else {
        // Nothing changes; the keyboard goes back where the question came
        // from, or else to the description.
        if (_focus_after.isEmpty()) {
            _focus_after = _description->objectName();
        }
        atualizar_lista();
    }
}

// Runs the change on the book and prepares its undo. The change returns the UID of the series it
// leaves, or an empty string if it leaves none; an empty uid here means that no series existed
// before.
void DayWindow::change_series(const std::string& uid, const QString& what,
                              const std::function<std::string(AppointmentBook&)>& change) {
    Undo undo;
    undo.series = uid;
    // Everything the undo needs is copied before the edit, while indexes, day places and the
    // record still describe the old book.
    const AppointmentBook& book = _appointments.book();
    if (!uid.empty()) {
        if (const Json* record = book.series_record(uid)) {
            undo.series_record = *record;
        }
        const auto& table = book.series();
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&uid](const SeriesRecord& one) { return one.uid == uid; });
        // If the series is not in the table the loop starts at its end, since std::next must not
        // step past it.
        for (auto later = it == table.end() ? it : std::next(it); later != table.end(); ++later) {
            undo.series_after.push_back(later->uid);
        }
        for (const Occurrence& one : occurrences(book, uid)) {
            undo.before.push_back({one.day, one.index, book.place(one.day).value_or(0),
                                   *book.entry(one.day, one.index)});
        }
    }
    std::string made;
    _appointments.edit(BookChange::Source::Calendar,
                       [&](AppointmentBook& edited) { made = change(edited); });
    // A series removed is put back under its UID; one made is taken away.
    undo.series = made.empty() ? uid : made;
    _undo = std::move(undo);
    offer_undo(what);
    _save();
}

// Uses up the undo: entries and record are moved out of it, so it serves once.
bool DayWindow::undo_series(AppointmentBook& book, Undo& undo) {
    // What the change left goes, and what it found comes back at its places:
    // the days in their order in the book, the entries in their order in a day.
    if (!undo.series.empty()) {
        remove_series(book, undo.series);
    }
    // Ascending order makes each saved index right when its turn comes. A day that held X, Y, c
    // and now holds c takes X at 0, then Y at 1. The other way round, Y would go after c and end
    // up last.
    std::stable_sort(undo.before.begin(), undo.before.end(), [](const auto& a, const auto& b) {
        return std::pair(a.day_place, a.index) < std::pair(b.day_place, b.index);
    });
    for (Undo::Placed& one : undo.before) {
        Json* day = book.find(one.day);
        // The day vanished with its last entry, so it is made again at its old place; further
        // entries of that day then find it.
        if (day == nullptr) {
            book.set_at(one.day, Json::array({std::move(one.entry)}), one.day_place);
            continue;
        }
        if (!day->is_array()) {
            continue;
        }
        // Held to the day's present length, so an index beyond it appends.
        const std::size_t at = std::min(one.index, day->size());
        day->insert(day->begin() + std::ptrdiff_t(at), std::move(one.entry));
    }
    // A null record means the change created the series, so there is none to restore. Otherwise
    // the table order is rebuilt by moving to the end: from A, B, C with A changed, B, C, A
    // becomes C, A, B and then A, B, C.
    if (!undo.series.empty() && !undo.series_record.is_null()) {
        book.set_series_record(undo.series, std::move(undo.series_record));
        // Appended: those that came after it go after it again.
        for (const std::string& later : undo.series_after) {
            if (const Json* record = book.series_record(later)) {
                // Copied first, because the pointer leads into the book and the removal ends what
                // it points to.
                Json kept = *record;
                book.remove_series_record(later);
                book.set_series_record(later, std::move(kept));
            }
        }
    }
    return true;
}

// Applies the edit to a whole series, or makes one of a single entry. A single entry without a
// rule is left untouched, and the given change is not run.
void DayWindow::change_repeat(const Appointment& old, std::size_t hint,
                              const std::function<void(AppointmentRef)>& change,
                              std::optional<Recurrence> rule) {
    const std::string uid = series_of(old);
    const std::optional<std::size_t> at = find_entry(old, hint);
    if (!at) {
        atualizar_lista();
        return;
    }
    if (uid.empty()) {
        if (!rule) {
            return;
        }
        // One entry becomes a series from its day: it is the first occurrence.
        const std::size_t index = *at;
        // Noted before the edit, since the entry is then taken out of its day and the day's place
        // may go with it.
        Undo::Placed single{_key, index, _appointments.book().place(_key).value_or(0), old};
        const std::chrono::year_month_day now = today();
        change_series({}, QStringLiteral("Compromisso repetido."), [&](AppointmentBook& book) {
            Appointment entry = *book.entry(_key, index);
            change(AppointmentRef(entry));
            book.remove_entry(_key, index);
            // An event of the server keeps its UID: it stays that event.
            return add_series(book, _key, entry, *rule, now, AppointmentView(entry).uid());
        });
        // With an empty uid change_series found no occurrences to save, so the original entry is
        // added here; undoing then removes the new series and puts this entry back.
        _undo->before.push_back(std::move(single));
        return;
    }
    const std::optional<SeriesView> series = find_series(_appointments.book(), uid);
    const std::optional<DayKey> first = series ? series->first_day() : std::nullopt;
    std::optional<Recurrence> wanted = rule;
    if (!wanted && series) {
        // "não" for an occurrence: the series stops with it.
        wanted = series->rule();
        // The count is dropped so that the end date alone limits the series.
        if (wanted) {
            wanted->until = date_of(_key);
            wanted->count.reset();
        }
    }
    if (!first || !wanted) {
        return;
    }
    const std::chrono::year_month_day now = today();
    // The rule is set from the series' first day, not from the day being shown, so editing a later
    // occurrence does not move the start.
    change_series(uid, QStringLiteral("Série alterada."), [&](AppointmentBook& book) {
        edit_series(book, uid, change);
        set_series_rule(book, uid, *first, *wanted, now);
        return uid;
    });
}
