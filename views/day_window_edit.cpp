/*
 * Turns a row of the day's list into an editor, writes what the editor changed into the book, and
 * puts back the last change while the undo bar is up. An edit starts in editar, which notes the
 * position and a copy of the entry; the editor's signal then leads to apply_edit, which works out
 * the differences and hands them on as one function to a single entry, a whole series or a new
 * repeat rule. Positions are only hints, since the day can change meanwhile: find_entry turns the
 * noted copy back into a current position before anything is written. A successful single edit
 * records an Undo, shows the bar and saves, in that order.
 */
#include "day_window.h"

#include "focus_ring.h"
#include "palette.h"
#include "row_editor.h"
#include "row_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

// Editing a row in place and taking a delete or an edit back.

QWidget* DayWindow::build_undo_bar() {
    _undo_bar = new QWidget(this);
    _undo_bar->setObjectName(QStringLiteral("undo_bar"));
    fill_background(_undo_bar, tarvelin_palette::day_window);
    _undo_text = new QLabel(_undo_bar);
    _undo_text->setObjectName(QStringLiteral("undo_text"));
    _undo_text->setFont(arial(9));
    auto* button = new QPushButton(QStringLiteral("Desfazer"), _undo_bar);
    button->setObjectName(QStringLiteral("undo_button"));
    button->setAccessibleName(QStringLiteral("Desfazer"));
    button->setFont(arial(9, true));
    mark_focus(button, focus_ring_colour::red);
    connect(button, &QPushButton::clicked, this, &DayWindow::desfazer);

    auto* layout = new QHBoxLayout(_undo_bar);
    layout->setContentsMargins(10, 3, 10, 0);
    layout->addWidget(_undo_text, 1);
    layout->addWidget(button);

    _undo_timer = new QTimer(this);
    _undo_timer->setObjectName(QStringLiteral("undo_timer"));
    _undo_timer->setSingleShot(true);
    _undo_timer->setInterval(undo_ms);
    // When the time runs out the kept entry is dropped together with the bar, so a hidden bar
    // never leaves an undo that the keyboard could still trigger.
    connect(_undo_timer, &QTimer::timeout, this, [this] {
        _undo.reset();
        _undo_bar->hide();
    });
    _undo_bar->hide();
    return _undo_bar;
}

// The description field has its own undo, and that one goes first: the key is passed on only when
// the field has no typing to take back and a delete or an edit is waiting. Returning true keeps
// the event from the line edit, which would otherwise claim the key for itself.
bool DayWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _description && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) &&
        !_description->isUndoAvailable() && _undo) {
        // Not taken by the entry: the window's shortcut runs.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* DayWindow::build_edit_row(AppointmentView entry, int index) {
    auto* row = new RowPanel(
        entry.done() ? tarvelin_palette::done_row : tarvelin_palette::background, _list_panel);
    row->setObjectName(QStringLiteral("row_%1").arg(index));
    std::optional<Recurrence> rule;
    // series_of gives a UID only for a series the book keeps, which is why the result of
    // find_series is used without a null check. An entry of no series leaves the rule empty.
    if (const std::string uid = series_of(entry.json()); !uid.empty()) {
        rule = find_series(_appointments.book(), uid)->rule();
    }
    auto* editor = new RowEditor(entry, _key, rule, row);
    // Told from inside a key press or a focus change of the editor's own
    // inputs: the rows are rebuilt once that is over.
    connect(editor, &RowEditor::accepted, this, [this, editor] {
        // A rebuild before the queued call runs can delete the editor; the QPointer is then null
        // and nothing is applied.
        QTimer::singleShot(0, this, [this, values = QPointer<RowEditor>(editor)] {
            if (values) {
                apply_edit(*values);
            }
        });
    });
    connect(editor, &RowEditor::cancelled, this, [this, index] {
        // Cleared at once, not in the queued call, so that an accept still waiting in the queue
        // finds no edit to apply and the rebuild shows a plain row again.
        _editing = -1;
        _focus_after = QStringLiteral("edit_button_%1").arg(index);
        QTimer::singleShot(0, this, &DayWindow::atualizar_lista);
    });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->addWidget(editor);
    return row;
}

void DayWindow::editar(int index) {
    if (index < 0 || std::size_t(index) >= _appointments.entry_count(_key) ||
        !AppointmentView(*_appointments.entry(_key, std::size_t(index))).is_entry()) {
        return;
    }
    _editing = index;
    // A copy, not a pointer into the book: it is what find_entry compares with later, when the
    // entry may stand elsewhere.
    _editing_entry = *_appointments.entry(_key, std::size_t(index));
    _focus_after = QStringLiteral("edit_description");
    atualizar_lista();
    // The input exists only after the rebuild, so it is looked up by name here; selecting the
    // whole text lets typing replace it.
    if (auto* entry = _list_panel->findChild<QLineEdit*>(QStringLiteral("edit_description"))) {
        entry->setFocus();
        entry->selectAll();
    }
}

void DayWindow::apply_edit(const RowEditor& editor) {
    // The editor can report more than once for the same edit; after the first report, or a cancel,
    // the position is -1 and the rest is ignored.
    if (_editing < 0) {
        return;
    }
    // The entry may have moved, or gone, while it was edited.
    const std::optional<std::size_t> at = find_entry(_editing_entry, std::size_t(_editing));
    _editing = -1;
    if (!at) {
        atualizar_lista();
        return;
    }
    const std::size_t index = *at;
    _focus_after = QStringLiteral("edit_button_%1").arg(index);
    const Appointment* current = _appointments.entry(_key, index);
    const QString desc = trimmed_description(editor.description());
    if (current == nullptr || !current->is_object()) {
        atualizar_lista();
        return;
    }
    // Only the members that differ are written, each in its place: the uid,
    // the done mark and members this program does not know stay as they are.
    const AppointmentView before(*current);
    // An emptied description counts as unchanged: the old text stays and the other changes still
    // apply.
    const bool new_desc = !desc.isEmpty() && desc != before.description();
    const bool timed = editor.timed();
    // The two flags are opposites, so equal values mean a change: all-day before and timed now, or
    // timed before and all-day now.
    const bool new_all_day = before.all_day() == timed;
    // A time that does not read shows as 00 in the editor: left at 00, it
    // stays as the file has it.
    const bool new_hour = timed && before.hour().value_or(0) != editor.hour();
    const bool new_minute = timed && before.minute().value_or(0) != editor.minute();
    // The end as the editor leaves it: a later day the entry ends on stays
    // that day; an all-day entry keeps whatever end it has.
    const std::optional<AppointmentEnd> old_end = before.end();
    std::optional<AppointmentEnd> end = old_end;
    if (timed) {
        const std::optional<std::pair<int, int>> until = editor.end_time();
        if (!until) {
            end.reset();
        } else if (old_end && !new_hour && !new_minute &&
                   *until == std::pair(old_end->hour, old_end->minute)) {
            // Left as it was, whatever it was.
        } else if (old_end && old_end->day) {
            end = AppointmentEnd{old_end->day, until->first, until->second};
        } else {
            // Also reached when only the start moved. With 10:00 to 11:00 and a start moved to
            // 12:00, end_after gets 720 and 660 and puts the end at 11:00 on the next day. An end
            // equal to the start gives no end.
            end =
                end_after(editor.hour() * 60 + editor.minute(), until->first * 60 + until->second);
        }
    }
    const bool new_end = end != old_end;
    const bool new_repeat = editor.repeat_changed();
    if (!new_desc && !new_all_day && !new_hour && !new_minute && !new_end && !new_repeat) {
        atualizar_lista();
        return;
    }
    // Values are copied out of the book and the editor here, because the change may run only after
    // the question is answered, when the rebuild has replaced the rows and the book may have moved
    // on. For the same reason the function below captures by value.
    const Appointment old = *current;
    const int hour = editor.hour();
    const int minute = editor.minute();
    const auto change = [=](AppointmentRef entry) {
        const auto two_digits = [](int value) {
            return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')).toStdString();
        };
        if (new_desc) {
            entry.assign(AppointmentField::description, desc.toStdString());
        }
        if (new_all_day) {
            entry.set_all_day(!timed);
        }
        if (new_hour) {
            entry.assign(AppointmentField::hour, two_digits(hour));
        }
        if (new_minute) {
            entry.assign(AppointmentField::minute, two_digits(minute));
        }
        if (new_end) {
            entry.set_end(end);
        }
        // Moved to another time, the entry is due a reminder again.
        if ((new_hour || new_minute || new_all_day) && entry.alerted()) {
            entry.set_alerted(false);
        }
    };
    if (new_repeat) {
        // A new rule is the whole series' by nature: nothing to ask.
        change_repeat(old, index, change, editor.rule());
        return;
    }
    const std::string uid = series_of(old);
    if (uid.empty()) {
        edit_alone(old, index, change);
        return;
    }
    // An end on a later day keeps its distance from each occurrence's day.
    const std::optional<int> end_days =
        new_end && end && end->day ? days_between(_key, *end->day) : std::nullopt;
    // The row as it is while the question is asked; the keyboard comes back
    // to its pencil.
    atualizar_lista();
    _focus_after = QStringLiteral("edit_button_%1").arg(index);
    ask_series(QStringLiteral("Alterar \u201C%1\u201D: só este ou todos da série?")
                   .arg(before.description()),
               [this, uid, old, index, change, end, end_days](bool all) {
                   if (!all) {
                       edit_alone(old, index, change);
                       return;
                   }
                   _focus_after = QStringLiteral("edit_button_%1").arg(index);
                   change_series(
                       uid, QStringLiteral("Série alterada."), [&](AppointmentBook& book) {
                           // Gives each occurrence the same end date at first; the loop after it
                           // then sets the right one for each, so the order matters.
                           edit_series(book, uid, change);
                           if (end_days) {
                               for (const Occurrence& one : occurrences(book, uid)) {
                                   AppointmentRef(*book.entry(one.day, one.index))
                                       .set_end(AppointmentEnd{day_after(one.day, *end_days),
                                                               end->hour, end->minute});
                               }
                           }
                           return uid;
                       });
               });
}

void DayWindow::edit_alone(const Appointment& old, std::size_t hint,
                           const std::function<void(AppointmentRef)>& change) {
    // Looked up again, since time may have passed while the question stood open.
    const std::optional<std::size_t> at = find_entry(old, hint);
    if (!at) {
        atualizar_lista();
        return;
    }
    const std::size_t index = *at;
    // Set before the edit, because the rows are rebuilt as the book tells its change.
    _focus_after = QStringLiteral("edit_button_%1").arg(index);
    _appointments.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        change(AppointmentRef(*book.entry(_key, index)));
    });
    Undo undo;
    undo.position = index;
    undo.entry = old;
    // Read back after the change: the undo must recognise the entry as it now stands, not as it
    // was.
    undo.edited = *_appointments.entry(_key, index);
    _undo = std::move(undo);
    offer_undo(QStringLiteral("Compromisso alterado."));
    _save();
}

void DayWindow::offer_undo(const QString& what) {
    _undo_text->setText(what);
    _undo_bar->show();
    // Starting a running timer begins it anew, so each change gets the full time. There is a
    // single undo, and the latest change replaces the one before.
    _undo_timer->start();
}

void DayWindow::desfazer() {
    if (!_undo) {
        return;
    }
    // Taken out before the book is touched, so one undo cannot be applied twice.
    Undo undo = std::move(*_undo);
    _undo.reset();
    _undo_timer->stop();
    _undo_bar->hide();
    _editing = -1;
    // The rows are rebuilt as the book tells its change.
    _focus_after = QStringLiteral("status_button_%1").arg(undo.position);
    const bool done = _appointments.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        // Tested first, because a series undo does not use the single entry's fields.
        if (!undo.series.empty() || !undo.before.empty()) {
            return undo_series(book, undo);
        }
        if (undo.deleted) {
            Json* day = book.find(_key);
            if (day == nullptr) {
                // The day its last entry took along comes back at its place.
                book.set_at(_key, Json::array({std::move(undo.entry)}), undo.day_place);
                return true;
            }
            if (!day->is_array()) {
                return false;
            }
            // The day may have shrunk since: an entry deleted from position 3 goes to the end,
            // position 2, of a day that now has two.
            const std::size_t at = std::min(undo.position, day->size());
            day->insert(day->begin() + std::ptrdiff_t(at), std::move(undo.entry));
            return true;
        }
        const std::optional<std::size_t> at = find_entry(undo.edited, undo.position);
        if (!at) {
            return false;
        }
        *book.entry(_key, *at) = std::move(undo.entry);
        return true;
    });
    if (done) {
        _save();
    } else {
        // Nothing was put back, so there is nothing to save, and the name must not steer the focus
        // at some later rebuild.
        _focus_after.clear();
    }
}

// Goes from the surest match to the weakest. The hint comes first so that of two equal entries, at
// 1 and 4, a hint of 4 finds the second; the plain search would stop at 1. The uid comes last, for
// an entry whose content changed meanwhile. An empty uid is not searched for, as it would match
// another entry without one.
std::optional<std::size_t> DayWindow::find_entry(const Appointment& wanted,
                                                 std::size_t hint) const {
    const std::size_t count = _appointments.entry_count(_key);
    if (hint < count && *_appointments.entry(_key, hint) == wanted) {
        return hint;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (*_appointments.entry(_key, i) == wanted) {
            return i;
        }
    }
    const std::string uid = AppointmentView(wanted).uid();
    if (!uid.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (AppointmentView(*_appointments.entry(_key, i)).uid() == uid) {
                return i;
            }
        }
    }
    return std::nullopt;
}
