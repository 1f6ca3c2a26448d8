#include "month_view.h"

#include "accessible_controls.h"
#include "click_label.h"
#include "day_button.h"
#include "day_preview.h"
#include "focus_ring.h"
#include "holidays.h"
#include "month_calendar.h"
#include "palette.h"
#include "tooltip.h"

#include <QGridLayout>
#include <QImage>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QDate>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

namespace {

// The month header's look, its one style sheet: the step buttons are drawn and
// sized by it. The rest of the view takes its colours from palettes and the
// day buttons draw and size themselves, which spares the style-sheet engine
// its work on 45 controls at every start. The style's own focus mark (a faint
// dotted line) gives way to the focus ring.
QString header_style() {
    using namespace tarvelin_palette;
    return QStringLiteral("QPushButton { background-color: %1; border: 0px; padding: 4px 8px;"
                          " outline: none; }"
                          "QLabel#month_label { background-color: %1; }")
        .arg(css(header));
}

// A label's text colour, its background left to the panel under it.
void set_text_colour(QWidget* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The month's title. Its size hint is measured once per font, not for each
// title: any title is one line of the same font, as tall as any other, and
// the header gives it the room between the arrows whatever its width.
// Measuring the new title took a step as long as drawing it.
class MonthTitle final : public QLabel {
public:
    explicit MonthTitle(QWidget* parent) : QLabel(parent) {}

    [[nodiscard]] QSize sizeHint() const override {
        if (!_size_hint.isValid() && !text().isEmpty()) {
            _size_hint = QLabel::sizeHint();
        }
        return _size_hint.isValid() ? _size_hint : QLabel::sizeHint();
    }
    [[nodiscard]] QSize minimumSizeHint() const override {
        if (!_minimum_size_hint.isValid() && !text().isEmpty()) {
            _minimum_size_hint = QLabel::minimumSizeHint();
        }
        return _minimum_size_hint.isValid() ? _minimum_size_hint : QLabel::minimumSizeHint();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            _size_hint = QSize();
            _minimum_size_hint = QSize();
        }
        QLabel::changeEvent(event);
    }

private:
    mutable QSize _size_hint;
    mutable QSize _minimum_size_hint;
};

int month_length(int year, int month) {
    using namespace std::chrono;
    const year_month ym{std::chrono::year(year), std::chrono::month(unsigned(month))};
    return int(unsigned((ym / last).day()));
}

// What a screen reader says of a day before its appointments.
QString day_notes(bool has_appt, bool is_today, const QString& holiday) {
    QStringList notes;
    if (is_today) {
        notes << QStringLiteral("hoje");
    }
    if (!holiday.isEmpty()) {
        notes << QStringLiteral("feriado: %1").arg(holiday);
    }
    if (has_appt) {
        notes << QStringLiteral("com compromissos");
    }
    return notes.join(QStringLiteral(", "));
}

// T anywhere, and Home where it does not already mean the month's first day.
bool asks_for_today(const QKeyEvent* key, bool on_a_day) {
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    return key->key() == Qt::Key_T || (key->key() == Qt::Key_Home && !on_a_day);
}

bool activates(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Space;
}

} // namespace

MonthView::MonthView(int year, int month, std::chrono::year_month_day today,
                     const AppointmentBook& appointments, QWidget* parent, const SpanIndex* spans)
    : QWidget(parent), _spans(spans) {
    install_accessible_controls();
    setObjectName(QStringLiteral("month_view"));
    // Transparent: the main window's own background shows in the gaps between
    // the panels (and turns red during a reminder).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_title_strip());
    layout->addSpacing(2);
    layout->addWidget(build_month_header());
    layout->addSpacing(2);
    auto* around_days = new QHBoxLayout;
    around_days->setContentsMargins(5, 2, 5, 2);
    around_days->addWidget(build_day_area());
    layout->addLayout(around_days, 1);
    show_month(year, month, today, appointments);

    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
    installEventFilter(this);
    update_reachability();
}

MonthView::~MonthView() {
    // The layout deletes the items in it; those of the days past the month's
    // end are out of it, and ours.
    for (std::size_t i = std::size_t(_last_day); i < _day_items.size(); ++i) {
        delete _day_items[i];
    }
}

void MonthView::show_month(int year, int month, std::chrono::year_month_day today,
                           const AppointmentBook& appointments) {
    _year = year;
    _month = month;
    _last_day = month_length(year, month);
    _book = &appointments;
    _today = today;
    const std::vector<QString> holidays =
        _options.holidays ? holiday_names_of_month(year, month) : std::vector<QString>(31);

    const QString title = month_label_text(year, month);
    _month_label->setText(title);
    // The focus stays on the arrow after a step, and a screen reader then
    // reads the new month with it.
    _prev->setAccessibleDescription(title);
    _next->setAccessibleDescription(title);

    const bool today_month =
        int(today.year()) == year && unsigned(today.month()) == unsigned(month);
    _today_day = today_month ? int(unsigned(today.day())) : 0;

    // The days are laid out afresh: a month starts on another weekday and
    // takes four to six rows.
    // Their items are taken out and put back: adding a widget anew would have
    // the layout adopt it again, a queued call to show it each time.
    for (int i = _grid->count() - 1; i >= 0; --i) {
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        _grid->getItemPosition(i, &row, &column, &rows, &columns);
        if (row > 0 && column < 7) {
            _grid->takeAt(i);
        }
    }
    const MonthMatrix weeks = month_matrix(year, month);
    for (std::size_t r = 0; r < weeks.size(); ++r) {
        for (int c = 0; c < 7; ++c) {
            const int day = weeks[r][std::size_t(c)];
            if (day == 0) {
                continue;
            }
            QPushButton* button = _days[day - 1];
            show_day(button, marked(appointments, DayKey(year, month, day)), day == _today_day,
                     holidays[std::size_t(day - 1)]);
            QLayoutItem*& item = _day_items[std::size_t(day - 1)];
            if (item == nullptr) {
                _grid->addWidget(button, int(r) + 1, c);
                item = _grid->itemAt(_grid->count() - 1);
                Q_ASSERT(item->widget() == button);
            } else {
                _grid->addItem(item, int(r) + 1, c);
            }
        }
    }
    for (int day = 1; day <= _days.size(); ++day) {
        const bool shown = day <= _last_day;
        if (!shown) {
            // Out of this month: nothing of an earlier month may linger on it.
            show_day(_days[day - 1], false, false, QString());
        }
        if (_days[day - 1]->isHidden() == shown) {
            _days[day - 1]->setVisible(shown);
        }
    }
    show_week_numbers(weeks.size());
    // Placed now rather than at the next turn of the event loop, so that
    // nothing is drawn at the earlier month's places.
    _grid->activate();
}

bool MonthView::marked(const AppointmentBook& appointments, const DayKey& key) const {
    return appointments.has_appt(key) || (_spans != nullptr && _spans->continues(key));
}

bool MonthView::marks_follow(const AppointmentBook& appointments, const BookChange& change) const {
    for (const auto* days : {&change.added, &change.changed, &change.removed, &change.continued}) {
        for (const DayKey& key : *days) {
            const auto& parts = key.parts();
            if (key.is_verbatim() || parts.size() != 3 || parts[0] != _year || parts[1] != _month ||
                parts[2] < 1 || parts[2] > _last_day) {
                continue;
            }
            const auto* button = static_cast<const DayButton*>(day_button(int(parts[2])));
            if (button->has_appt() != marked(appointments, key)) {
                return false;
            }
        }
    }
    return true;
}

void MonthView::show_week_numbers(std::size_t rows) {
    using namespace std::chrono;
    const sys_days first =
        sys_days(std::chrono::year(_year) / std::chrono::month(unsigned(_month)) / 1);
    const int first_column = int(weekday(first).c_encoding()); // 0 = Sunday
    for (std::size_t r = 0; r < _weeks.size(); ++r) {
        QLabel* label = _weeks[r];
        const bool shown = _options.week_numbers && r < rows;
        if (shown) {
            // A row's Monday to Saturday are one ISO week; its Sunday ends the one before.
            const year_month_day monday(first + days(int(r) * 7 + 1 - first_column));
            const int week = QDate(int(monday.year()), int(unsigned(monday.month())),
                                   int(unsigned(monday.day())))
                                 .weekNumber();
            label->setText(QString::number(week));
            label->setAccessibleName(QStringLiteral("Semana %1").arg(week));
        }
        if (label->isHidden() == shown) {
            label->setVisible(shown);
        }
    }
}

void MonthView::show_preview(int day) {
    const auto* button = static_cast<const DayButton*>(day_button(day));
    if (button == nullptr) {
        return;
    }
    QStringList lines;
    if (button->has_appt() && _book != nullptr) {
        const DayKey key(_year, _month, day);
        // A day that only an entry begun earlier goes on through holds no list.
        lines = day_preview_lines(_book->find(key), 10,
                                  _spans != nullptr ? continued_entries(*_book, *_spans, key)
                                                    : std::vector<PreviewEntry>{});
    }
    QString description = day_notes(button->has_appt(), button->is_today(), button->holiday());
    if (!lines.isEmpty()) {
        description += QStringLiteral(": ") + lines.join(QStringLiteral("; "));
    }
    _days[day - 1]->setAccessibleDescription(description);
    if (!button->holiday().isEmpty()) {
        lines.prepend(QStringLiteral("Feriado: %1").arg(button->holiday()));
    }
    _tips[std::size_t(day - 1)]->set_text(lines.join(QLatin1Char('\n')));
}

void MonthView::set_options(const MonthOptions& options) {
    if (options == _options) {
        return;
    }
    _options = options;
    if (_book != nullptr) {
        show_month(_year, _month, _today, *_book);
    }
}

void MonthView::show_day(QPushButton* button, bool has_appt, bool is_today,
                         const QString& holiday) {
    // Everything below follows from these: a day whose marks stay as they
    // were is left alone.
    auto* day = static_cast<DayButton*>(button);
    if (day->has_appt() == has_appt && day->is_today() == is_today && day->holiday() == holiday) {
        return;
    }
    if (day->has_appt() != has_appt || day->is_today() != is_today) {
        button->setFont(arial(14, has_appt || is_today));
    }
    day->set_marks(has_appt, is_today, holiday);
    button->update();
    button->setAccessibleDescription(day_notes(has_appt, is_today, holiday));
}

void MonthView::warm_up() {
    // A centred text's glyphs land at fractions of a pixel, and Qt has each
    // glyph rendered once for every quarter-pixel place it is drawn at: a new
    // month puts its numbers (plain, and bold where marked) and its title at
    // new places. Rendered here once, while the calendar is idle, rather than
    // in the first steps.
    QString title_glyphs = QStringLiteral("0123456789 ");
    for (int month = 1; month <= 12; ++month) {
        for (const QChar c : month_label_text(2000, month)) {
            if (!title_glyphs.contains(c)) {
                title_glyphs.append(c);
            }
        }
    }
    QImage scratch(32, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    const std::pair<QFont, QString> runs[] = {{arial(14), QStringLiteral("0123456789")},
                                              {arial(14, true), title_glyphs}};
    for (const auto& [font, glyphs] : runs) {
        painter.setFont(font);
        for (const QChar c : glyphs) {
            for (int quarter = 0; quarter < 4; ++quarter) {
                painter.drawText(QPointF(0.125 + quarter * 0.25, 24), QString(c));
            }
        }
    }
}

MonthView::FocusSpot MonthView::focus_spot() const {
    if (_wanted_day > 0) {
        return {QString(), _wanted_day};
    }
    // The window's focus, even while another window (the day window) is active.
    QWidget* holder = window()->focusWidget();
    if (holder != nullptr && isAncestorOf(holder)) {
        return {holder->objectName(), 0};
    }
    return {};
}

void MonthView::restore_focus(const FocusSpot& spot) {
    QWidget* target = nullptr;
    if (spot.day > 0) {
        target = day_button(std::min(spot.day, _last_day));
    } else if (!spot.control.isEmpty()) {
        target = findChild<QWidget*>(spot.control);
        // A day this month lacks (the 31st, say) gives its last day.
        if (target != nullptr && target->isHidden() && target->property("day").toInt() > 0) {
            target = day_button(_last_day);
        }
    }
    if (target == nullptr || target->focusPolicy() == Qt::NoFocus) {
        focus_default();
        return;
    }
    target->setFocus(Qt::OtherFocusReason);
    if (const int day = target->property("day").toInt(); day > 0) {
        show_preview(day);
    }
}

void MonthView::focus_default() {
    if (minimized()) {
        _min_btn->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int day = _today_day > 0 ? _today_day : 1;
    if (QPushButton* button = day_button(day)) {
        button->setFocus(Qt::OtherFocusReason);
        // Also where the focus was there already, or comes without a FocusIn.
        show_preview(day);
    }
}

QPushButton* MonthView::day_button(int day) const {
    return day >= 1 && day <= _last_day ? _days[day - 1] : nullptr;
}

bool MonthView::minimized() const {
    // Shrinking the window leaves the view at its full height, cut off below
    // the title strip.
    return parentWidget() != nullptr && parentWidget()->height() < title_strip_height + 2;
}

void MonthView::update_reachability() {
    const bool now_minimized = minimized();
    _min_btn->setAccessibleName(now_minimized ? QStringLiteral("Restaurar")
                                              : QStringLiteral("Minimizar"));
    if (now_minimized == _was_minimized) {
        return;
    }
    _was_minimized = now_minimized;
    _close->setFocusPolicy(now_minimized ? Qt::NoFocus : Qt::TabFocus);
    // Reached with Tab; a click steps the month and leaves the focus where it
    // was, as on the title strip, so the day that had it keeps it.
    for (QPushButton* button : {_prev, _next}) {
        button->setFocusPolicy(now_minimized ? Qt::NoFocus : Qt::TabFocus);
    }
    for (QPushButton* day : std::as_const(_days)) {
        day->setFocusPolicy(now_minimized ? Qt::NoFocus : Qt::StrongFocus);
    }
    QWidget* holder = window()->focusWidget();
    if (now_minimized && holder != nullptr && holder != _min_btn && isAncestorOf(holder)) {
        _min_btn->setFocus(Qt::OtherFocusReason);
    }
}

void MonthView::step_month(int direction, int day) {
    // The rebuild that the step causes asks this view where the focus goes.
    _wanted_day = day;
    if (direction < 0) {
        Q_EMIT prev_clicked();
    } else {
        Q_EMIT next_clicked();
    }
    _wanted_day = 0;
}

bool MonthView::day_key(int day, const QKeyEvent* key) {
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    int target = day;
    switch (key->key()) {
    case Qt::Key_Left:
        target = day - 1;
        break;
    case Qt::Key_Right:
        target = day + 1;
        break;
    case Qt::Key_Up:
        target = day - 7;
        break;
    case Qt::Key_Down:
        target = day + 7;
        break;
    case Qt::Key_Home:
        target = 1;
        break;
    case Qt::Key_End:
        target = _last_day;
        break;
    case Qt::Key_PageUp:
        step_month(-1, day);
        return true;
    case Qt::Key_PageDown:
        step_month(+1, day);
        return true;
    default:
        if (activates(key)) {
            Q_EMIT day_clicked(day);
            return true;
        }
        return false;
    }
    // Past the month's edge the arrows go on into the month before or after.
    if (target < 1) {
        const int before = _month == 1 ? 12 : _month - 1;
        step_month(-1, month_length(_month == 1 ? _year - 1 : _year, before) + target);
    } else if (target > _last_day) {
        step_month(+1, target - _last_day);
    } else {
        day_button(target)->setFocus(Qt::TabFocusReason);
    }
    return true;
}

void MonthView::wheelEvent(QWheelEvent* event) {
    if (minimized()) {
        event->ignore();
        return;
    }
    // Away from the person (turned down) is the month after, as a page scrolls.
    _wheel_rest += event->angleDelta().y();
    while (_wheel_rest >= QWheelEvent::DefaultDeltasPerStep) {
        _wheel_rest -= QWheelEvent::DefaultDeltasPerStep;
        Q_EMIT prev_clicked();
    }
    while (_wheel_rest <= -QWheelEvent::DefaultDeltasPerStep) {
        _wheel_rest += QWheelEvent::DefaultDeltasPerStep;
        Q_EMIT next_clicked();
    }
    event->accept();
}

bool MonthView::title_click(const QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const QPoint global = mouse->globalPosition().toPoint();
    if (event->type() == QEvent::MouseButtonPress) {
        _title_press = global;
        return false;
    }
    const bool click =
        _title_press &&
        (global - *_title_press).manhattanLength() < QApplication::startDragDistance() &&
        _month_label->rect().contains(mouse->position().toPoint());
    _title_press.reset();
    return click;
}

bool MonthView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == parent() || watched == this)) {
        update_reachability();
        return false;
    }
    if (watched == _month_label && (event->type() == QEvent::MouseButtonPress ||
                                    event->type() == QEvent::MouseButtonRelease)) {
        if (title_click(event)) {
            Q_EMIT today_requested();
        }
        return false;
    }
    const int day = watched->property("day").toInt();
    const bool on_a_day = day > 0 && watched->parent() != nullptr;
    if (on_a_day && (event->type() == QEvent::Enter || event->type() == QEvent::FocusIn)) {
        show_preview(day);
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!minimized() && asks_for_today(key, on_a_day)) {
        Q_EMIT today_requested();
        return true;
    }
    if (watched == _min_btn) {
        if (activates(key)) {
            Q_EMIT minimize_pressed();
            return true;
        }
        // Shrunk, the window does nothing but restore.
        return minimized();
    }
    if (watched == _close && activates(key)) {
        Q_EMIT close_pressed();
        return true;
    }
    if ((watched == _prev || watched == _next) &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
    if (on_a_day) {
        return day_key(day, key);
    }
    return false;
}

QWidget* MonthView::build_title_strip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("title_strip"));
    strip->setFixedHeight(title_strip_height);
    fill_background(strip, tarvelin_palette::strip);

    auto* title = new QLabel(QStringLiteral("Tarvelin"), strip);
    title->setObjectName(QStringLiteral("title_label"));
    _title = title;
    title->setFont(arial(10, true));
    set_text_colour(title, tarvelin_palette::strip_text);

    _min_btn = new ClickLabel(QStringLiteral(" — "), strip);
    _min_btn->setObjectName(QStringLiteral("min_btn"));
    _min_btn->setAccessibleName(QStringLiteral("Minimizar"));
    _min_btn->setFont(arial(10, true));
    connect(_min_btn, &ClickLabel::clicked, this, &MonthView::minimize_pressed);

    auto* close = new ClickLabel(QStringLiteral(" ✕ "), strip);
    close->setObjectName(QStringLiteral("close_control"));
    close->setAccessibleName(QStringLiteral("Fechar"));
    close->setFont(arial(10, true));
    set_text_colour(close, tarvelin_palette::strip_text);
    connect(close, &ClickLabel::clicked, this, &MonthView::close_pressed);
    _close = close;

    // Reached with Tab, used with Enter or Space; a click leaves the focus alone.
    for (ClickLabel* control : {_min_btn, close}) {
        control->setFocusPolicy(Qt::TabFocus);
        control->installEventFilter(this);
        mark_focus(control, focus_ring_colour::dark);
    }

    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(5);
    layout->addWidget(title);
    layout->addSpacing(5);
    layout->addStretch(1);
    layout->addSpacing(2);
    layout->addWidget(_min_btn);
    layout->addSpacing(4);
    layout->addWidget(close);
    layout->addSpacing(2);
    return strip;
}

QWidget* MonthView::build_month_header() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("month_header"));
    fill_background(header, tarvelin_palette::header);

    const auto make_step = [header](const QString& text, const char* name, const QString& spoken) {
        auto* button = new QPushButton(text, header);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(spoken);
        button->setFlat(true);
        button->setFont(arial(10, true));
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    auto* prev = make_step(QStringLiteral("<"), "prev_button", QStringLiteral("Mês anterior"));
    auto* next = make_step(QStringLiteral(">"), "next_button", QStringLiteral("Próximo mês"));
    connect(prev, &QPushButton::clicked, this, &MonthView::prev_clicked);
    connect(next, &QPushButton::clicked, this, &MonthView::next_clicked);
    _prev = prev;
    _next = next;
    for (QPushButton* step : {prev, next}) {
        step->installEventFilter(this);
        mark_focus(step, focus_ring_colour::red);
    }

    _month_label = new MonthTitle(header);
    _month_label->setObjectName(QStringLiteral("month_label"));
    _month_label->setAlignment(Qt::AlignCenter);
    _month_label->setFont(arial(14, true));
    _month_label->setAccessibleDescription(QStringLiteral("Clique para voltar a hoje"));
    _month_label->installEventFilter(this);

    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(prev);
    layout->addWidget(_month_label, 1);
    layout->addWidget(next);
    // Parsed once, not at every rebuild.
    static const QString style = header_style();
    header->setStyleSheet(style);
    return header;
}

QWidget* MonthView::build_day_area() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("day_area"));
    fill_background(area, tarvelin_palette::background);

    _grid = new QGridLayout(area);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(0);
    build_weekday_row(_grid);
    for (int day = 1; day <= 31; ++day) {
        build_day_button(day)->setParent(area);
    }
    for (std::size_t r = 0; r < _weeks.size(); ++r) {
        auto* week = new QLabel(area);
        week->setObjectName(QStringLiteral("week_%1").arg(r));
        week->setFont(arial(8));
        week->setAlignment(Qt::AlignCenter);
        week->setContentsMargins(3, 0, 0, 0);
        set_text_colour(week, tarvelin_palette::weekday_text);
        week->hide();
        _grid->addWidget(week, int(r) + 1, 7);
        _weeks[r] = week;
    }
    // The grid keeps its natural size in the top-left corner of the area.
    _grid->setRowStretch(7, 1);
    _grid->setColumnStretch(8, 1);
    return area;
}

void MonthView::build_weekday_row(QGridLayout* grid) {
    static const char* const initials[] = {"D", "S", "T", "Q", "Q", "S", "S"};
    for (int c = 0; c < 7; ++c) {
        auto* label = new QLabel(QString::fromLatin1(initials[c]));
        label->setObjectName(QStringLiteral("weekday_%1").arg(c));
        label->setAccessibleName(weekday_name(c));
        label->setFont(arial(14, true));
        label->setAlignment(Qt::AlignCenter);
        set_text_colour(label, tarvelin_palette::weekday_text);
        grid->addWidget(label, 0, c);
    }
}

QPushButton* MonthView::build_day_button(int day) {
    auto* button = new DayButton(QString::number(day));
    button->setObjectName(QStringLiteral("day_%1").arg(day));
    button->setFlat(true);
    // The look of a day without marks; `show_day` changes it with the marks.
    button->setFont(arial(14));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Highlight, Qt::red);
    button->setPalette(palette);
    button->setProperty("day", day);
    // Its filter first, then ours: the text is made before the tip opens.
    _tips[std::size_t(day - 1)] = new ToolTip(button, QString());
    button->installEventFilter(this);
    mark_focus(button, focus_ring_colour::red);
    connect(button, &QPushButton::clicked, this, [this, day] { Q_EMIT day_clicked(day); });
    _days.append(button);
    return button;
}
