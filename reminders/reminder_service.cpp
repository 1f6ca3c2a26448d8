/*
 * Runs the reminder checks: marks what is to be announced, saves, shows a box, and writes a snooze
 * if one is chosen. The box call blocks, and check may be called again while it waits; _open then
 * points at the waiting box, and new entries join it. After the boxes for entries due ahead, one
 * more box gathers overdue entries, ended snoozes and, if the settings ask for it, all-day
 * entries. The announced signal drives the sound and the desktop notification, whose answer is
 * passed on to close the box.
 */
#include "reminder_service.h"

#include "desktop_notice.h"
#include "reminder_check.h"
#include "reminder_settings_dialog.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

const QString ahead_title = QStringLiteral("Tarvelin - Compromisso próximo");
const QString late_title = QStringLiteral("Tarvelin - Compromisso atrasado");
const QString late_titles = QStringLiteral("Tarvelin - Compromissos atrasados");
// Appended by line_of and looked for by title_for, so both must use this same text.
const QString late_mark = QStringLiteral(" (atrasado)");

QString title_for(const QStringList& lines) {
    const auto late =
        std::ranges::count_if(lines, [](const QString& line) { return line.endsWith(late_mark); });
    // A box from the gathering pass may hold nothing late: a 14:30 entry snoozed at 14:20 for 5
    // minutes is back at 14:25, still ahead of its time.
    if (late == 0) {
        return ahead_title;
    }
    return lines.size() == 1 ? late_title : late_titles;
}

} // namespace

ReminderService::ReminderService(LiveBook& book, const Clock& clock, std::function<bool()> save,
                                 ShowBox show, UpdateBox update, QObject* parent)
    : QObject(parent), _book(book), _clock(clock), _save(std::move(save)), _show(std::move(show)),
      _update(std::move(update)), _sound(std::make_unique<CanberraSound>()),
      _notice(new DesktopNotice(this)) {
    connect(_notice, &DesktopNotice::answered, this, [this](int minutes) {
        // An answer that arrives when no box waits has nothing to close and is dropped.
        if (_open != nullptr) {
            Q_EMIT answered_on_desktop(minutes);
        }
    });
    connect(&_book, &LiveBook::changed, this, &ReminderService::follow);
    // Once per warning: a box, or what joins the open one.
    connect(this, &ReminderService::announced, this, [this] {
        if (_settings.sound && _sound) {
            _sound->play();
        }
        // The notification gets all the open box's lines, not just the new ones the signal
        // carries, because it replaces the one shown before.
        if (_open != nullptr) {
            _notice->show(_open->title, _open->lines);
        }
    });
}

void ReminderService::edit_settings(QWidget* parent) {
    auto* dialog = new ReminderSettingsDialog(_settings, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        _settings = dialog->chosen();
        write_reminder_settings(_settings);
    });
    // open() returns at once, so the choice is taken up in the accepted handler above; a cancelled
    // dialog changes nothing.
    dialog->open();
}

QString ReminderService::line_of(const Appointment& entry, const DayKey& day, LocalTime now) {
    const AppointmentView fields(entry);
    const bool earlier = is_before(day, local_date(now));
    const QString on_day =
        earlier ? QString::fromStdString(day.display_name()) + QLatin1Char(' ') : QString();
    // An all-day entry has no hour to be late by, so it is marked late only when its day has
    // passed.
    if (fields.all_day()) {
        return on_day + QStringLiteral("Dia inteiro - ") +
               QString::fromStdString(fields.written(AppointmentField::description)) +
               (earlier ? late_mark : QString());
    }
    QString line = on_day + fields.hour_text() + QLatin1Char(':') + fields.minute_text() +
                   QStringLiteral(" - ") +
                   QString::fromStdString(fields.written(AppointmentField::description));
    const auto seconds = seconds_until(entry, now);
    // seconds_until measures against today's clock, which says nothing about an entry of an
    // earlier day; such an entry is late whatever its hour.
    if (earlier || (seconds && *seconds < 0)) {
        line += late_mark;
    }
    return line;
}

void ReminderService::check(LocalTime agora) {
    // Called again from another box of the running check (a failed save's
    // warning, say): that check goes on by itself.
    if (_checking && _open == nullptr) {
        return;
    }
    // The whole book is scanned only at the first check; from then on follow keeps the set
    // current.
    if (!_snoozed_days) {
        _snoozed_days.emplace();
        for (const AppointmentBook::Day& day : _book.book()) {
            if (holds_snooze(day)) {
                _snoozed_days->insert(day.key);
            }
        }
    }
    // A call turned away above does not get here, so the next check still covers the time since
    // the last reading that was used.
    const std::optional<LocalTime> since = std::exchange(_last_reading, agora);
    if (_open != nullptr) {
        // Called from the open box's wait: what is due now joins that box.
        const auto before = _open->lines.size();
        collect(*_open, agora, since, true);
        // The box's text is replaced as a whole, while the signal carries only the added lines;
        // with nothing added, neither happens and no sound plays.
        if (_open->lines.size() != before) {
            _update(_open->lines.join(QLatin1Char('\n')));
            Q_EMIT announced(_open->title, _open->lines.mid(before));
        }
        return;
    }
    // Stays true between the boxes too, when _open is null, which is how the guard at the top
    // recognises a nested call. It is put back on every way out.
    const QScopedValueRollback checking(_checking, true);
    const DayKey today(local_date(agora));
    // Each mark is told before its save; while a box waits for the person,
    // nothing is recorded here, so that what others edit meanwhile is told by
    // them alone.
    auto marks = _book.begin_edit(BookChange::Source::Calendar);
    check_reminders(
        marks->book(), agora,
        [this, &today, &marks](const DueReminder& due) {
            // Ends the edit that holds this mark; a new one is begun after the box, before the
            // walk can mark the next entry.
            marks.reset();
            // Written before the box: an alert on screen when the program ends is
            // not shown again. A failed write is reported, and the alert still shows.
            _save();
            Box box{ahead_title,
                    {due.hora + QLatin1Char(':') + due.min + QStringLiteral(" - ") + due.desc},
                    {}};
            // Looked up again because the walk's pointer is not passed here. The copy is taken
            // after the mark was set, so it can be matched against the book when a snooze is
            // chosen. If the entry is gone, the box still shows but has nothing to snooze.
            if (const Appointment* entry = _book.entry(today, due.position)) {
                box.entries.push_back(Shown{today, due.position, *entry});
            }
            show(box);
            marks = _book.begin_edit(BookChange::Source::Calendar);
        },
        _settings.lead_minutes * 60LL);
    // The walk's last edit is closed before collect opens its own.
    marks.reset();
    Box late;
    // Entries still ahead are left out here, since each of those gets its own box; only a box
    // already open takes them in.
    collect(late, agora, since, false);
    if (!late.lines.isEmpty()) {
        late.title = title_for(late.lines);
        show(late);
    }
}

void ReminderService::collect(Box& box, LocalTime agora, std::optional<LocalTime> since,
                              bool with_due) {
    const DayKey today(local_date(agora));
    const bool changed = _book.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        return mark_taken(book, box, today, agora, since, with_due);
    });
    if (changed) {
        // Written before the box shows, as for an appointment due ahead.
        _save();
    }
}

bool ReminderService::mark_taken(AppointmentBook& book, Box& box, const DayKey& today,
                                 LocalTime agora, std::optional<LocalTime> since, bool with_due) {
    // Earlier days go first, so their lines stand above today's.
    bool changed = take_snoozed(book, box, agora);
    for (std::size_t i = 0;; ++i) {
        Appointment* entry = book.entry(today, i);
        if (entry == nullptr) {
            break;
        }
        const bool take =
            is_overdue(*entry, agora, since) ||
            (with_due && is_due(*entry, agora, _settings.lead_minutes * 60LL)) ||
            (_settings.all_day_morning && is_morning_due(*entry, agora, _settings.morning_minutes));
        if (!take) {
            continue;
        }
        AppointmentRef fields(*entry);
        fields.set_alerted(true);
        // Without this a snooze that has run out would be taken again at each check. Both marks
        // are written before the entry is copied below, as set_snoozes later compares that copy
        // with the book.
        fields.set_snoozed_until(std::nullopt);
        box.lines << line_of(*entry, today, agora);
        box.entries.push_back(Shown{today, i, *entry});
        changed = true;
    }
    return changed;
}

bool ReminderService::take_snoozed(AppointmentBook& book, Box& box, LocalTime agora) {
    // Today's are taken with today's list; a later day's snooze was set
    // under a clock that has since gone back, and waits for its day.
    std::vector<DayKey> earlier;
    // Relies on check having filled the set before collect is called.
    for (const DayKey& day : *_snoozed_days) {
        if (is_before(day, local_date(agora))) {
            earlier.push_back(day);
        }
    }
    // The set has no order of its own; sorting by the date's numbers lists the oldest day first.
    std::ranges::sort(earlier, {}, &DayKey::parts);
    bool changed = false;
    for (const DayKey& day : earlier) {
        for (std::size_t i = 0; Appointment* entry = book.entry(day, i); ++i) {
            if (!is_snooze_over(*entry, agora)) {
                continue;
            }
            // The entry is already alerted, as is_snooze_over requires, so only the snooze has to
            // go.
            AppointmentRef(*entry).set_snoozed_until(std::nullopt);
            box.lines << line_of(*entry, day, agora);
            box.entries.push_back(Shown{day, i, *entry});
            changed = true;
        }
    }
    return changed;
}

void ReminderService::follow(const BookChange& change) {
    // Before the first check there is no set to maintain; that check will read the book as it then
    // stands.
    if (!_snoozed_days) {
        return;
    }
    for (const auto* keys : {&change.added, &change.changed}) {
        for (const DayKey& key : *keys) {
            const AppointmentBook::Day* day = _book.book().day(key);
            // The day is examined afresh, so one rule serves both a snooze that was set and one
            // that was cleared. The service's own snoozes enter the set this way too, as
            // set_snoozes does not touch it.
            if (day != nullptr && holds_snooze(*day)) {
                _snoozed_days->insert(key);
            } else {
                _snoozed_days->erase(key);
            }
        }
    }
    for (const DayKey& key : change.removed) {
        _snoozed_days->erase(key);
    }
}

void ReminderService::show(Box& box) {
    // Set before the signal, whose handler reads the open box for the notification.
    _open = &box;
    Q_EMIT announced(box.title, box.lines);
    // Blocks until the box is answered. Nested checks may add to box meanwhile, so the snooze
    // below also covers the entries that joined.
    const int minutes = _show(box.title, box.lines.join(QLatin1Char('\n')));
    // Cleared first, so that a desktop answer arriving from now on is not passed to a box that has
    // closed.
    _open = nullptr;
    _notice->close();
    if (minutes > 0) {
        snooze(box.entries, minutes);
    }
}

void ReminderService::snooze(const std::vector<Shown>& entries, int minutes) {
    // Counted from the answer, not from the check: a box raised at 14:20 and snoozed for 10
    // minutes at 14:50 comes back at 15:00.
    const LocalTime again = _clock.now() + std::chrono::minutes(minutes);
    const bool changed = _book.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        return set_snoozes(book, entries, again);
    });
    if (changed) {
        _save();
    }
}

bool ReminderService::set_snoozes(AppointmentBook& book, const std::vector<Shown>& entries,
                                  LocalTime again) {
    bool changed = false;
    for (const Shown& shown : entries) {
        // Found where it was shown or, after changes made meanwhile, by its content.
        Appointment* entry = book.entry(shown.day, shown.position);
        // An entry shown at position 2 is found at 3 if another was inserted before it. The whole
        // content must match, so one edited or deleted meanwhile gets no snooze; among identical
        // entries the one at the shown position is preferred, then the first.
        if (entry == nullptr || *entry != shown.entry) {
            entry = nullptr;
            for (std::size_t i = 0; Appointment* other = book.entry(shown.day, i); ++i) {
                if (*other == shown.entry) {
                    entry = other;
                    break;
                }
            }
        }
        if (entry != nullptr) {
            AppointmentRef(*entry).set_snoozed_until(again);
            changed = true;
        }
    }
    // False when no entry was found, and then snooze does not save.
    return changed;
}
