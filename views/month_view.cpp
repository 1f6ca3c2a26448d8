#include "month_view.h"

#include "click_label.h"
#include "month_calendar.h"
#include "palette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One style sheet for the whole view, parsed once per rebuild rather than once
// per control; the day buttons pick their look through two properties.
QString view_style() {
    using namespace tarvelin_palette;
    return QStringLiteral(
               "#title_strip QLabel { background-color: %1; }"
               "QLabel#title_label, QLabel#close_control { color: %2; }"
               "#month_header QPushButton { background-color: %3; border: 0px; padding: 4px 8px; }"
               "QLabel#month_label { background-color: %3; }"
               "#day_area QLabel { background-color: %4; color: %5; }"
               "#day_area QPushButton { background-color: %4; color: black; border: 0px;"
               " margin: 1px; padding: 3px 6px; }"
               "#day_area QPushButton[has_appt=\"true\"] { background-color: %1; }"
               "#day_area QPushButton[is_today=\"true\"] { color: %6; border: 1px solid black; }")
        .arg(css(strip), css(strip_text), css(header), css(background), css(weekday_text),
             css(today_text));
}

} // namespace

MonthView::MonthView(int year, int month, std::chrono::year_month_day today,
                     const AppointmentBook& appointments, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("month_view"));
    // Transparent: the main window's own background shows in the gaps between
    // the panels (and turns red during a reminder).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_title_strip());
    layout->addSpacing(2);
    layout->addWidget(build_month_header(year, month));
    layout->addSpacing(2);
    auto* around_days = new QHBoxLayout;
    around_days->setContentsMargins(5, 2, 5, 2);
    around_days->addWidget(build_day_area(year, month, today, appointments));
    layout->addLayout(around_days, 1);
    // Set last: a child added under a styled widget is restyled on the spot.
    static const QString style = view_style();
    setStyleSheet(style);
}

QWidget* MonthView::build_title_strip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("title_strip"));
    strip->setFixedHeight(title_strip_height);
    fill_background(strip, tarvelin_palette::strip);

    auto* title = new QLabel(QStringLiteral("Tarvelin"), strip);
    title->setObjectName(QStringLiteral("title_label"));
    title->setFont(arial(10, true));

    _min_btn = new ClickLabel(QStringLiteral(" — "), strip);
    _min_btn->setObjectName(QStringLiteral("min_btn"));
    _min_btn->setAccessibleName(QStringLiteral("Minimizar"));
    _min_btn->setFont(arial(10, true));
    connect(_min_btn, &ClickLabel::clicked, this, &MonthView::minimize_pressed);

    auto* close = new ClickLabel(QStringLiteral(" ✕ "), strip);
    close->setObjectName(QStringLiteral("close_control"));
    close->setAccessibleName(QStringLiteral("Fechar"));
    close->setFont(arial(10, true));
    connect(close, &ClickLabel::clicked, this, &MonthView::close_pressed);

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

QWidget* MonthView::build_month_header(int year, int month) {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("month_header"));
    fill_background(header, tarvelin_palette::header);

    const auto make_step = [header](const QString& text, const char* name, const QString& spoken) {
        auto* button = new QPushButton(text, header);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(spoken);
        button->setFlat(true);
        button->setFont(arial(10, true));
        return button;
    };
    auto* prev = make_step(QStringLiteral("<"), "prev_button", QStringLiteral("Mês anterior"));
    auto* next = make_step(QStringLiteral(">"), "next_button", QStringLiteral("Próximo mês"));
    connect(prev, &QPushButton::clicked, this, &MonthView::prev_clicked);
    connect(next, &QPushButton::clicked, this, &MonthView::next_clicked);

    auto* label = new QLabel(month_label_text(year, month), header);
    label->setObjectName(QStringLiteral("month_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(arial(14, true));

    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(prev);
    layout->addWidget(label, 1);
    layout->addWidget(next);
    return header;
}

QWidget* MonthView::build_day_area(int year, int month, std::chrono::year_month_day today,
                                   const AppointmentBook& appointments) {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("day_area"));
    fill_background(area, tarvelin_palette::background);

    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    build_weekday_row(grid);

    const bool today_month =
        int(today.year()) == year && unsigned(today.month()) == unsigned(month);
    const int today_day = int(unsigned(today.day()));
    const MonthMatrix weeks = month_matrix(year, month);
    for (std::size_t r = 0; r < weeks.size(); ++r) {
        for (int c = 0; c < 7; ++c) {
            const int day = weeks[r][std::size_t(c)];
            if (day == 0) {
                continue;
            }
            const bool has_appt = appointments.has_appt(DayKey(year, month, day));
            const bool is_today = today_month && day == today_day;
            grid->addWidget(build_day_button(day, has_appt, is_today), int(r) + 1, c);
        }
    }
    // The grid keeps its natural size in the top-left corner of the area.
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(7, 1);
    return area;
}

void MonthView::build_weekday_row(QGridLayout* grid) {
    static const char* const initials[] = {"D", "S", "T", "Q", "Q", "S", "S"};
    for (int c = 0; c < 7; ++c) {
        auto* label = new QLabel(QString::fromLatin1(initials[c]));
        label->setObjectName(QStringLiteral("weekday_%1").arg(c));
        label->setFont(arial(14, true));
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, c);
    }
}

QPushButton* MonthView::build_day_button(int day, bool has_appt, bool is_today) {
    auto* button = new QPushButton(QString::number(day));
    button->setObjectName(QStringLiteral("day_%1").arg(day));
    button->setFlat(true);
    button->setFont(arial(14, has_appt || is_today));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Highlight, Qt::red);
    button->setPalette(palette);
    button->setProperty("has_appt", has_appt);
    button->setProperty("is_today", is_today);
    connect(button, &QPushButton::clicked, this, [this, day] { Q_EMIT day_clicked(day); });
    return button;
}
