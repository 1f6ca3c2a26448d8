#include "day_window.h"

#include "accessible_controls.h"
#include "day_preview.h"
#include "focus_ring.h"
#include "palette.h"
#include "row_editor.h"
#include "row_widgets.h"
#include "tooltip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHash>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

namespace {

const QColor pending_row = tarvelin_palette::background;
const QColor empty_text = QColor::fromRgb(0xBEBEBEu);

QString clock_text(int hour, int minute) {
    return QStringLiteral("%1:%2")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

// The end as the row shows it after the start: "–10:00" on the entry's own
// day, " → 18/3" on a later one (the day is what tells it apart there); the
// spoken form says the whole end.
QString end_text(const std::optional<AppointmentEnd>& end, bool spoken) {
    if (!end) {
        return {};
    }
    const QString time = clock_text(end->hour, end->minute);
    if (!end->day) {
        return spoken ? QStringLiteral(" até ") + time : QStringLiteral("–") + time;
    }
    const QString day = short_day_text(*end->day);
    return spoken ? QStringLiteral(" até ") + day + QStringLiteral(" às ") + time
                  : QStringLiteral(" → ") + day;
}

QString flat_button_rule(const QColor& background, const QString& extra = {}) {
    return QStringLiteral("QPushButton { background-color: %1; border: 0px; %2}")
        .arg(css(background), extra);
}

const Clock& desktop_clock() {
    static const SystemClock clock;
    return clock;
}

} // namespace

void DayWindow::warm_up() {
    // The texts the window draws first, in the fonts it draws them in: the row
    // symbols and times in the list's font (also struck out, for done rows),
    // the heading and caption, and the add button.
    QFont struck = arial(10);
    struck.setStrikeOut(true);
    const QString sample = QStringLiteral("✅○✕ 0123456789:/ Compromissos Incluir");
    QImage scratch(64, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const QFont& font : {arial(10), struck, arial(10, true), arial(9, true)}) {
        painter.setFont(font);
        painter.drawText(scratch.rect(), Qt::AlignLeft | Qt::AlignVCenter, sample);
        (void)QFontMetrics(font).size(Qt::TextShowMnemonic, sample);
    }
}

DayWindow::DayWindow(LiveBook& appointments, const DayKey& key, std::function<bool()> save,
                     QWidget* parent, const Clock* clock)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), _appointments(appointments),
      _key(key), _save(std::move(save)), _clock(clock != nullptr ? *clock : desktop_clock()) {
    install_accessible_controls();
    setObjectName(QStringLiteral("day_window"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(5);
    layout->addWidget(build_heading());
    layout->addSpacing(5);

    // The list has its own scroll bar, beside the rows alone.
    auto* around_list = new QHBoxLayout;
    around_list->setContentsMargins(5, 0, 5, 0);
    around_list->addWidget(build_list());

    auto* around_button = new QHBoxLayout;
    around_button->setContentsMargins(10, 10, 10, 10);
    around_button->addWidget(build_add_button());

    layout->addLayout(around_list, 1);
    layout->addWidget(build_undo_bar());
    layout->addWidget(build_series_bar());
    layout->addSpacing(5);
    layout->addWidget(build_separator());
    layout->addSpacing(5);
    layout->addWidget(build_form());
    layout->addLayout(around_button);

    atualizar_lista();
    _following = connect(&_appointments, &LiveBook::changed, this, &DayWindow::follow);
    // Takes effect when the window is shown and activated.
    _description->setFocus();

    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setObjectName(QStringLiteral("undo_shortcut"));
    connect(undo, &QShortcut::activated, this, [this] {
        // Inside a row being edited, Ctrl+Z is the row's: it takes back typing
        // there or nothing, never a delete or an edit meanwhile.
        for (QWidget* at = focusWidget(); at != nullptr && at != this; at = at->parentWidget()) {
            if (qobject_cast<RowEditor*>(at) != nullptr) {
                return;
            }
        }
        desfazer();
    });
    // The entry's own undo of its typing comes first; with nothing of its own
    // to take back, Ctrl+Z takes back the last delete or edit.
    _description->installEventFilter(this);
}

QWidget* DayWindow::build_heading() {
    auto* heading = new QLabel(
        QStringLiteral("Compromissos - ") + QString::fromStdString(_key.display_name()), this);
    heading->setObjectName(QStringLiteral("day_heading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(arial(10, true));
    fill_background(heading, tarvelin_palette::day_window);
    return heading;
}

QScrollArea* DayWindow::build_list() {
    auto* list = new QScrollArea(this);
    list->setObjectName(QStringLiteral("appointment_list"));
    list->setFrameShape(QFrame::NoFrame);
    list->setFocusPolicy(Qt::NoFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown only when the rows are higher than the list.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->verticalScrollBar()->setObjectName(QStringLiteral("list_scroll_bar"));
    list->verticalScrollBar()->setAccessibleName(QStringLiteral("Rolar a lista"));
    list->setWidgetResizable(false);
    list->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fill_background(list->viewport(), tarvelin_palette::day_window);

    _list_panel = new QWidget;
    _list_panel->setObjectName(QStringLiteral("list_panel"));
    _list_panel->setFixedWidth(list_width);
    // Everything in the rows is Arial 10; set here once rather than on each of them.
    _list_panel->setFont(arial(10));
    fill_background(_list_panel, tarvelin_palette::day_window);
    _rows = new QVBoxLayout(_list_panel);
    // Each row has 1 px free above and below: 2 px between two rows.
    _rows->setContentsMargins(0, 1, 0, 1);
    _rows->setSpacing(2);
    _rows->setAlignment(Qt::AlignTop);
    list->setWidget(_list_panel);
    return list;
}

QWidget* DayWindow::build_separator() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    fill_background(line, tarvelin_palette::strip);
    return line;
}

QWidget* DayWindow::build_add_button() {
    auto* button = new QPushButton(QStringLiteral("Incluir compromisso"), this);
    _add = button;
    button->setObjectName(QStringLiteral("add_button"));
    button->setFlat(true);
    button->setFont(arial(9, true));
    button->setStyleSheet(
        flat_button_rule(tarvelin_palette::add_button,
                         QStringLiteral("color: %1; padding: 4px; ").arg(css(QColor(Qt::white)))));
    connect(button, &QPushButton::clicked, this, &DayWindow::salvar);
    // Reached with Tab; a click leaves the focus in the entry, where a person
    // whose click found it empty goes on typing.
    button->setFocusPolicy(Qt::TabFocus);
    // Red would hardly show on the green.
    mark_focus(button, focus_ring_colour::dark);
    return button;
}

void DayWindow::atualizar_lista() {
    // Hiding a focused button would hand the focus down the old rows one by
    // one, and the list would scroll after each of them. The focus is put back
    // on the same place of the new rows instead.
    QString focused;
    if (QWidget* holder = focusWidget(); holder != nullptr && _list_panel->isAncestorOf(holder)) {
        focused = holder->objectName();
        holder->clearFocus();
    }

    // The panel stays hidden while its rows are replaced: the new rows are then
    // shown and laid out in one pass when it is shown again, not one by one.
    _list_panel->hide();

    // This may run inside a click on one of the old rows' buttons: the old rows
    // are hidden now (for good: they must not come back with the panel) and
    // released only once control is back in the event loop.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }

    QList<QWidget*> new_rows;
    const std::vector<std::size_t> order = shown_order();
    const std::vector<SpanIndex::Continuation>& continued = _appointments.spans().on(_key);
    if (!order.empty() || !continued.empty()) {
        new_rows.reserve(qsizetype(order.size() + continued.size()));
        // Going on since the small hours: after the all-day entries (which
        // the order puts first), before the day's own times.
        const auto split = std::size_t(
            std::find_if(order.begin(), order.end(),
                         [this](std::size_t i) {
                             return !AppointmentView(*_appointments.entry(_key, i)).all_day();
                         }) -
            order.begin());
        for (std::size_t k = 0; k <= order.size(); ++k) {
            if (k == split) {
                for (std::size_t n = 0; n < continued.size(); ++n) {
                    if (const Appointment* entry =
                            _appointments.entry(continued[n].first, continued[n].index)) {
                        new_rows.append(build_continued_row(AppointmentView(*entry),
                                                            continued[n].first, int(n)));
                    }
                }
            }
            if (k < order.size()) {
                const std::size_t i = order[k];
                const AppointmentView entry(*_appointments.entry(_key, i));
                new_rows.append(int(i) == _editing ? build_edit_row(entry, int(i))
                                                   : build_row(entry, int(i)));
            }
        }
    } else {
        new_rows.append(build_empty_label());
    }
    for (QWidget* row : new_rows) {
        _rows->addWidget(row);
    }
    // Shown and sized now rather than from the event loop, so that the scroll
    // area follows the panel's new height at once; its scroll position is
    // kept, within the new range.
    _list_panel->show();
    _list_panel->adjustSize();
    _rows->activate();

    // Tab goes down the window as it reads: the rows, then the form.
    QWidget* previous = nullptr;
    for (QWidget* row : new_rows) {
        for (const char* name : {"status_button_", "edit_button_", "delete_button_"}) {
            auto* button = row->findChild<QPushButton*>(
                QString::fromLatin1(name) + row->objectName().mid(4), Qt::FindDirectChildrenOnly);
            if (button != nullptr) {
                if (previous != nullptr) {
                    setTabOrder(previous, button);
                }
                previous = button;
            }
        }
    }
    if (previous != nullptr) {
        setTabOrder(previous, _hour);
    }
    // The form as it reads: the time row, the end row, the description.
    QWidget* const form[] = {_hour,   _minute,       _all_day,     _end_hour, _end_minute,
                             _repeat, _repeat_until, _description, _add};
    for (std::size_t i = 1; i < std::size(form); ++i) {
        setTabOrder(form[i - 1], form[i]);
    }

    if (!_focus_after.isEmpty()) {
        focused = _focus_after;
        _focus_after.clear();
    }
    if (!focused.isEmpty()) {
        QWidget* again = nullptr;
        for (QWidget* row : new_rows) {
            again = again != nullptr ? again : row->findChild<QWidget*>(focused);
        }
        (again != nullptr ? again : _description)->setFocus();
    }
}

QWidget* DayWindow::build_row(AppointmentView entry, int index) {
    const bool done = entry.done();

    auto* row = new RowPanel(done ? tarvelin_palette::done_row : pending_row, _list_panel);
    row->setObjectName(QStringLiteral("row_%1").arg(index));

    const QString desc = entry.description();
    // What a screen reader says of the row: its time and the whole description.
    const QString start = entry.hour_text() + QLatin1Char(':') + entry.minute_text();
    const std::optional<AppointmentEnd> end = entry.all_day() ? std::nullopt : entry.end();
    // An all-day entry (from an imported calendar) has no time of its own.
    const QString spoken =
        (entry.all_day() ? QStringLiteral("Dia todo") : start + end_text(end, true)) +
        QLatin1Char(' ') + desc;

    auto* status = new RowButton(done ? colour_emoji : pending_mark, QColor(Qt::black), row);
    status->setObjectName(QStringLiteral("status_button_%1").arg(index));
    status->setFixedSize(row_button_side, row_button_side);
    // Named by what it does; its checked state says what the row is.
    status->setCheckable(true);
    status->setChecked(done);
    status->setAccessibleName(
        (done ? QStringLiteral("Marcar como não concluído: ") : QStringLiteral("Concluir: ")) +
        spoken);
    mark_focus(status, focus_ring_colour::red);
    // Toggled, not clicked: a screen reader's toggle action changes the state
    // without a click.
    connect(status, &QPushButton::toggled, this, [this, index] { alternar_status(index); });

    auto* label = new RowLabel(
        entry.all_day() ? desc : start + end_text(end, false) + QLatin1Char(' ') + desc, row);
    label->setObjectName(QStringLiteral("row_label_%1").arg(index));
    label->setAccessibleName(spoken);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (done) {
        QFont font = label->font();
        font.setStrikeOut(true);
        label->setFont(font);
    }
    // Cut at the edit button rather than widening the row past the panel.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->set_tip_text(desc);
    label->double_clicked = [this, index] {
        editar(index);
    };

    // A small sign on each occurrence of a series.
    QLabel* repeats = nullptr;
    if (!entry.uid().empty() && !series_of(entry.json()).empty()) {
        repeats = new QLabel(QStringLiteral("↻"), row);
        repeats->setObjectName(QStringLiteral("repeat_sign_%1").arg(index));
        repeats->setAccessibleName(QStringLiteral("Repete"));
        repeats->setToolTip(QStringLiteral("Repete"));
    }

    auto* edit = new RowButton(QStringLiteral("✎"), QColor(Qt::black), row);
    edit->setObjectName(QStringLiteral("edit_button_%1").arg(index));
    edit->setFixedSize(row_button_side, row_button_side);
    edit->setAccessibleName(QStringLiteral("Editar: ") + spoken);
    mark_focus(edit, focus_ring_colour::red);
    connect(edit, &QPushButton::clicked, this, [this, index] { editar(index); });

    auto* remove = new RowButton(QStringLiteral("✕"), QColor(Qt::red), row);
    remove->setObjectName(QStringLiteral("delete_button_%1").arg(index));
    remove->setFixedSize(row_button_side, row_button_side);
    remove->setAccessibleName(QStringLiteral("Excluir: ") + spoken);
    mark_focus(remove, focus_ring_colour::red);
    connect(remove, &QPushButton::clicked, this, [this, index] { excluir(index); });

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(0);
    layout->addSpacing(2);
    layout->addWidget(status);
    layout->addSpacing(2);
    if (entry.all_day()) {
        auto* tag = new RowTag(QStringLiteral("Dia todo"), tarvelin_palette::weekday_text, row);
        tag->setObjectName(QStringLiteral("all_day_tag_%1").arg(index));
        layout->addWidget(tag);
        layout->addSpacing(4);
    }
    layout->addWidget(label, 1);
    if (repeats != nullptr) {
        layout->addWidget(repeats);
        layout->addSpacing(4);
    }
    layout->addWidget(edit);
    layout->addWidget(remove);
    return row;
}

QWidget* DayWindow::build_continued_row(AppointmentView entry, const DayKey& first, int index) {
    auto* row = new RowPanel(entry.done() ? tarvelin_palette::done_row : pending_row, _list_panel);
    row->setObjectName(QStringLiteral("continued_%1").arg(index));
    auto* label = new RowLabel(continuation_text(entry, first, _key), row);
    label->setObjectName(QStringLiteral("continued_label_%1").arg(index));
    // Read only: marking, editing and deleting are done on its first day.
    label->setAccessibleName(continuation_text(entry, first, _key, true));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // As high as the rows with buttons.
    label->setMinimumHeight(row_button_side);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(0);
    // Under the descriptions of the rows with a done control.
    layout->addSpacing(2 + row_button_side + 2);
    layout->addWidget(label, 1);
    return row;
}

std::vector<std::size_t> DayWindow::shown_order() const {
    const std::size_t count = _appointments.entry_count(_key);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    // All-day entries first, then by time; an entry without a readable time
    // goes last. Equal times keep the stored order.
    const auto rank = [this](std::size_t i) {
        const AppointmentView entry(*_appointments.entry(_key, i));
        return std::make_tuple(entry.all_day() ? 0 : 1, entry.hour().value_or(24),
                               entry.minute().value_or(60));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&rank](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    return order;
}

QWidget* DayWindow::build_empty_label() {
    auto* label = new QLabel(QStringLiteral("Nenhum compromisso"), _list_panel);
    label->setObjectName(QStringLiteral("empty_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(arial(10));
    label->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                             .arg(css(tarvelin_palette::day_window), css(empty_text)));
    return label;
}

void DayWindow::keyPressEvent(QKeyEvent* event) {
    // Keys the focused control left alone come here.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        // F2 on a row's control edits that row.
        if (QWidget* holder = focusWidget();
            holder != nullptr && _list_panel->isAncestorOf(holder)) {
            const QString name = holder->objectName();
            const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
            bool number = false;
            const int index = name.mid(cut + 1).toInt(&number);
            if (number) {
                editar(index);
                return;
            }
        }
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // A question of a series is dropped first, and the window stays.
        if (_series_answer) {
            responder_serie(std::nullopt);
            return;
        }
        // As the window's close button: the form is dropped, nothing is written.
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void DayWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed, the window hands the keyboard back to the calendar it came from:
    // some window managers give it to no window at all, and the calendar then
    // also took a click to become active again. Asked at the next turn of the
    // event loop: asked at once, while a save still held the loop, openbox
    // dropped the request.
    if (!event->spontaneous()) {
        if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
            QTimer::singleShot(0, owner, [owner] {
                if (owner->isVisible()) {
                    owner->activateWindow();
                }
            });
        }
    }
}

void DayWindow::follow(const BookChange& change) {
    if (change.shows(_key)) {
        // The row being edited follows its entry to its new position.
        if (_editing >= 0) {
            const std::optional<std::size_t> at = find_entry(_editing_entry, std::size_t(_editing));
            _editing = at ? int(*at) : -1;
        }
        atualizar_lista();
    }
}

void DayWindow::alternar_status(int index) {
    if (index < 0) {
        return;
    }
    const auto flip = [&](AppointmentBook& book) {
        Appointment* stored = book.entry(_key, std::size_t(index));
        if (stored == nullptr) {
            return false;
        }
        AppointmentRef entry(*stored);
        // An entry that is not an object (a hand-edited file) has nowhere to keep the flag.
        if (!entry.is_entry()) {
            return false;
        }
        entry.set_done(!entry.done());
        return true;
    };
    if (_appointments.edit(BookChange::Source::Calendar, flip)) {
        _save();
    }
}

void DayWindow::excluir(int idx) {
    const int rows = int(_appointments.entry_count(_key));
    if (idx < 0 || idx >= rows) {
        return;
    }
    const std::string uid = series_of(*_appointments.entry(_key, std::size_t(idx)));
    if (uid.empty()) {
        remove_alone(idx);
        return;
    }
    // Where the keyboard goes once the answer is given, as for a delete alone.
    // Dropped, the keyboard comes back to the delete button.
    QString focus_then;
    if (QWidget* holder = focusWidget(); holder != nullptr && _list_panel->isAncestorOf(holder)) {
        focus_then = rows > 1 ? QStringLiteral("status_button_%1").arg(std::min(idx, rows - 2))
                              : _description->objectName();
        _focus_after = holder->objectName();
    }
    const AppointmentView entry(*_appointments.entry(_key, std::size_t(idx)));
    ask_series(QStringLiteral("Excluir \u201C%1\u201D: só este ou todos da série?")
                   .arg(entry.description()),
               [this, idx, uid, focus_then, old = entry.json()](bool all) {
                   _focus_after = focus_then;
                   if (all) {
                       change_series(uid, QStringLiteral("Série excluída."),
                                     [&uid](AppointmentBook& book) {
                                         remove_series(book, uid);
                                         return std::string();
                                     });
                   } else if (const std::optional<std::size_t> at = find_entry(old, idx)) {
                       remove_alone(int(*at));
                   } else {
                       atualizar_lista();
                   }
               });
}

void DayWindow::remove_alone(int idx) {
    const int rows = int(_appointments.entry_count(_key));
    // The focus never lands on another delete button, where a second key press
    // would delete the next entry too: it goes to the status button of the row
    // that takes this one's place (or of the new last row).
    if (QWidget* holder = focusWidget(); holder != nullptr && _list_panel->isAncestorOf(holder)) {
        _focus_after = rows > 1 ? QStringLiteral("status_button_%1").arg(std::min(idx, rows - 2))
                                : _description->objectName();
    }
    Appointment removed = *_appointments.entry(_key, std::size_t(idx));
    if (_editing >= 0) {
        _editing = -1;
    }
    const std::size_t day_place = _appointments.book().place(_key).value_or(0);
    if (!_appointments.remove_entry(_key, std::size_t(idx))) {
        _focus_after.clear();
        return;
    }
    Undo undo;
    undo.deleted = true;
    undo.position = std::size_t(idx);
    undo.entry = std::move(removed);
    undo.day_place = day_place;
    _undo = std::move(undo);
    // Offered before the save, so that it shows with the list.
    offer_undo(QStringLiteral("Compromisso excluído."));
    _save();
}
