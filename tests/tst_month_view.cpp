/*
 * Checks the month view from the outside: the pure helpers month_matrix and month_label_text by
 * their return values, the widget by its children's object names, its grid positions and the
 * pixels it paints. Most tests run over a table, where the function ending in _data fills the rows
 * and its partner fetches them by column name. A MonthView is either built straight into a month
 * or stepped there with show_month, and several tests demand that both ways end the same. Pixel
 * tests first size and show the view and wait until it is exposed, since only then is there a
 * settled picture to compare. The process-wide C locale is the one state that outlives a test.
 */
#include "month_calendar.h"
#include "month_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QScreen>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <clocale>

using namespace std::chrono_literals;

// The private slots are what Qt Test runs, and a slot named like another with _data added supplies
// its rows. Q_OBJECT in a .cpp file needs the generated .moc included at the end of the same file,
// or the slots do not link.
class TestMonthView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void matrix_data();
    void matrix();
    void grid_positions_data();
    void grid_positions();
    void day_looks_data();
    void day_looks();
    void day_sizes_data();
    void day_sizes();
    void in_place_looks_as_built_data();
    void in_place_looks_as_built();
    void month_label_data();
    void month_label();
    void content_texts();
    void week_numbers_data();
    void week_numbers();
    void preview_data();
    void preview();
    void holidays_marked_data();
    void holidays_marked();

private:
    // Paints the widget afresh on each call, so the colour is the current look and not what was
    // last on screen. The point counts image pixels, which match widget coordinates only at a
    // device pixel ratio of 1.
    static QColor pixel(QWidget* widget, QPoint at) {
        return widget->grab().toImage().pixelColor(at);
    }
};

// Qt Test calls this after each row, even one that failed or was skipped. Without it a pt_BR
// locale chosen by month_label would stay set for whatever runs next.
void TestMonthView::cleanup() {
    std::setlocale(LC_ALL, "C");
}

// Columns count from Sunday as 0, so first_column is also the number of empty cells before day 1.
// The row count follows from it: August 2026 needs 6 + 31 = 37 cells, more than five weeks of 7,
// so six rows.
void TestMonthView::matrix_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("first_column");
    QTest::addColumn<int>("days");

    QTest::newRow("February 2026 starts on Sunday") << 2026 << 2 << 4 << 0 << 28;
    QTest::newRow("August 2026 starts on Saturday") << 2026 << 8 << 6 << 6 << 31;
    QTest::newRow("February 2000 leap") << 2000 << 2 << 5 << 2 << 29;
    QTest::newRow("February 2028 leap") << 2028 << 2 << 5 << 2 << 29;
    // 2000 divides by 400 and is a leap year; 2100 divides by 100 but not by 400 and is not.
    // Together they tell the full Gregorian rule from a plain test for division by 4.
    QTest::newRow("February 2100 not leap") << 2100 << 2 << 5 << 1 << 28;
    QTest::newRow("January of year 1 starts on Monday") << 1 << 1 << 5 << 1 << 31;
    QTest::newRow("December 9999 starts on Wednesday") << 9999 << 12 << 5 << 3 << 31;
}

void TestMonthView::matrix() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, rows);
    QFETCH(int, first_column);
    QFETCH(int, days);

    const MonthMatrix weeks = month_matrix(year, month);
    QCOMPARE(int(weeks.size()), rows);
    // Zeros, then 1..days in order, then zeros.
    std::vector<int> flat;
    // Laying the weeks end to end turns a cell's place into one index, so a single range test
    // covers the padding on both sides and the step from one week to the next.
    for (const auto& week : weeks) {
        flat.insert(flat.end(), week.begin(), week.end());
    }
    for (int i = 0; i < int(flat.size()); ++i) {
        // For August 2026 index 5 is still 0, index 6 gives 6 - 6 + 1 = 1 and index 36 gives 31;
        // the five cells after it must be 0 again.
        const int expected =
            (i >= first_column && i < first_column + days) ? i - first_column + 1 : 0;
        QCOMPARE(flat[std::size_t(i)], expected);
    }
}

// The first week stands in grid row 1, not 0. With the month's first column added, day 30 of
// August 2026 has index 6 + 29 = 35, so it falls in column 0 of the sixth week, row 6.
void TestMonthView::grid_positions_data() {
    QTest::addColumn<int>("shown_before"); // a month of 2026 shown first, or 0
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("Feb 2026, 1") << 0 << 2026 << 2 << 1 << 1 << 0;
    QTest::newRow("Feb 2026, 28") << 0 << 2026 << 2 << 28 << 4 << 6;
    QTest::newRow("Aug 2026, 1") << 0 << 2026 << 8 << 1 << 1 << 6;
    QTest::newRow("Aug 2026, 30") << 0 << 2026 << 8 << 30 << 6 << 0;
    QTest::newRow("Aug 2026, 31") << 0 << 2026 << 8 << 31 << 6 << 1;
    // The same view stepped from a six-row month to a four-row one and back.
    QTest::newRow("Feb 2026 after Aug, 1") << 8 << 2026 << 2 << 1 << 1 << 0;
    QTest::newRow("Feb 2026 after Aug, 28") << 8 << 2026 << 2 << 28 << 4 << 6;
    QTest::newRow("Aug 2026 after Feb, 31") << 2 << 2026 << 8 << 31 << 6 << 1;
    // April 2026 starts on Wednesday, column 3. Day 30 has index 3 + 29 = 32, which is 4 full
    // weeks and 4 days, hence row 5, column 4.
    QTest::newRow("Apr 2026 after Aug, 30") << 8 << 2026 << 4 << 30 << 5 << 4;
}

void TestMonthView::grid_positions() {
    QFETCH(int, shown_before);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, row);
    QFETCH(int, column);

    const AppointmentBook book;
    const auto today = std::chrono::year(2020) / 1 / 1;
    // With shown_before set, the view starts in that month of 2026 and reaches the tested one
    // through show_month; with 0 it is built there at once. Today lies in 2020, so none of the
    // days gets today's look.
    MonthView view(shown_before != 0 ? 2026 : year, shown_before != 0 ? shown_before : month, today,
                   book);
    if (shown_before != 0) {
        view.show_month(year, month, today, book);
    }
    auto* area = view.findChild<QWidget*>(QStringLiteral("day_area"));
    auto* grid = qobject_cast<QGridLayout*>(area->layout());
    auto* button = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
    QVERIFY(button != nullptr);
    QVERIFY(!button->isHidden());
    int r = -1, c = -1, rs = 0, cs = 0;
    // The position comes back through the four references, the two spans being asked for only
    // because the call needs them. The -1 start values match no expected row or column, so an
    // unfilled result cannot pass.
    grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    // No day past the month's last is shown or laid out.
    const int last = int(unsigned(
        (std::chrono::year(year) / std::chrono::month(unsigned(month)) / std::chrono::last).day()));
    for (int past = last + 1; past <= 31; ++past) {
        auto* extra = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(past));
        // A day beyond the month may have no button, or one kept from a longer month. A kept one
        // must be hidden and also out of the layout, where indexOf gives -1, so that it takes up
        // no cell.
        QVERIFY(extra == nullptr || (extra->isHidden() && grid->indexOf(extra) < 0));
    }
}

// An empty entries text means the book is given nothing for the day, while "[]" stores an empty
// list; both must look plain. Bold goes with an appointment or with today, the darker background
// with an appointment alone.
void TestMonthView::day_looks_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<bool>("is_today");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<bool>("bold");
    // Shown first with the opposite look of the day, then updated in place.
    QTest::addColumn<bool>("in_place");

    const QColor plain(0xFF, 0xF9, 0xC4);
    const QColor marked(0xFB, 0xC0, 0x2D);
    const QString one = QStringLiteral(R"([{"hora":"09","min":"00","desc":"a"}])");
    // Runs the six looks twice, once built directly and once updated in place, which gives twelve
    // rows. The suffix keeps the row names apart, and the temporary text behind qPrintable lives
    // until newRow has returned.
    for (const bool in_place : {false, true}) {
        const auto row = [in_place](const char* name) -> QTestData& {
            return QTest::newRow(
                in_place
                    ? qPrintable(
                          QStringLiteral("%1, updated in place").arg(QString::fromLatin1(name)))
                    : name);
        };
        row("no appointment") << QString() << false << plain << false << false << in_place;
        row("empty list") << QStringLiteral("[]") << false << plain << false << false << in_place;
        row("appointment") << one << false << marked << false << true << in_place;
        // An appointment marked as done still counts: the day keeps the marked background and the
        // bold number.
        row("all done") << QStringLiteral(
                               R"([{"hora":"09","min":"00","desc":"a","concluido":true}])")
                        << false << marked << false << true << in_place;
        row("today") << QString() << true << plain << true << true << in_place;
        row("today with appointment") << one << true << marked << true << true << in_place;
    }
}

void TestMonthView::day_looks() {
    QFETCH(QString, entries);
    QFETCH(bool, is_today);
    QFETCH(QColor, background);
    QFETCH(bool, framed);
    QFETCH(bool, bold);
    QFETCH(bool, in_place);

    AppointmentBook book;
    if (!entries.isEmpty()) {
        book.set(DayKey(2026, 3, 10), Json::parse(entries.toStdString()));
    }
    // Today is the 10th of March 2026, or the same day a year later.
    const auto today =
        is_today ? std::chrono::year(2026) / 3 / 10 : std::chrono::year(2027) / 3 / 10;
    AppointmentBook opposite;
    // Gives the first look an appointment when the final one has none. For the row "today" the day
    // goes from marked and bold to plain and bold, so the update has to change the background and
    // frame while the weight stays.
    if (!bold || is_today) {
        opposite.set(DayKey(2026, 3, 10), Json::parse(R"([{"hora":"09","min":"00","desc":"b"}])"));
    }
    const auto other_today =
        is_today ? std::chrono::year(2027) / 3 / 10 : std::chrono::year(2026) / 3 / 10;
    // The in-place case starts in March 2025 and then shows March 2026 twice. The second call
    // names the month already on screen, with only today and the book changed, so an update that
    // stops early because the month is the same would fail here.
    MonthView view(in_place ? 2025 : 2026, 3, in_place ? other_today : today,
                   in_place ? opposite : book);
    if (in_place) {
        view.show_month(2026, 3, other_today, opposite);
        view.resize(270, 310);
        view.show();
        // The old look must really reach the screen before the update, otherwise the row would
        // prove no more than the one for a freshly built view.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_month(2026, 3, today, book);
    }
    view.resize(270, 310);
    view.show();
    auto* button = view.findChild<QPushButton*>(QStringLiteral("day_10"));
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // 1 px gap outside the button, then the frame (or the background) at (1, 1).
    QCOMPARE(pixel(button, {4, 4}), background);
    QCOMPARE(pixel(button, {1, 4}), framed ? QColor(Qt::black) : background);
    QCOMPARE(button->font().bold(), bold);
    QCOMPARE(button->font().family(), QStringLiteral("Arial"));
    QCOMPARE(button->font().pointSize(), 14);

    // Text colour: the darkest pixel drawn is the digit's colour.
    const QImage image = button->grab().toImage();
    // The scan stays 3 pixels away from the edges because today's frame is black and would count
    // as black text. The match is exact, so at least one pixel of the digits must carry the full
    // colour, not a blend with the background.
    bool red_text = false;
    bool black_text = false;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            red_text = red_text || c == QColor(0xD3, 0x2F, 0x2F);
            black_text = black_text || c == QColor(Qt::black);
        }
    }
    QCOMPARE(red_text, is_today);
    QCOMPARE(black_text, !is_today);

    // The number sits exactly where Qt's own centred text puts it: the inside
    // of the box filled again and the number drawn by QPainter::drawText.
    QImage expected = image.copy();
    {
        QPainter painter(&expected);
        painter.fillRect(button->rect().adjusted(2, 2, -2, -2), background);
        painter.setFont(button->font());
        painter.setPen(is_today ? QColor(0xD3, 0x2F, 0x2F) : QColor(Qt::black));
        painter.drawText(button->rect(), Qt::AlignCenter, QStringLiteral("10"));
    }
    QCOMPARE(image, expected);
}

// The last two rows both use day 10 and differ only by name; day_sizes reads the name to decide
// whether the book has appointments.
void TestMonthView::day_sizes_data() {
    QTest::addColumn<int>("day");
    // In March 2026, today the 10th; the 5th and the 10th have appointments.
    QTest::newRow("one digit") << 1;
    QTest::newRow("two digits") << 22;
    QTest::newRow("widest number") << 31;
    QTest::newRow("with appointments") << 5;
    QTest::newRow("today with appointments") << 10;
    QTest::newRow("today") << 10;
}

void TestMonthView::day_sizes() {
    QFETCH(int, day);
    AppointmentBook book;
    for (int marked : {5, 10}) {
        book.set(DayKey(2026, 3, marked), Json::parse(R"([{"hora":"09","min":"00","desc":"a"}])"));
    }
    // The data tag picks the case, so renaming the row "today" would silently leave its
    // appointments in the book.
    const bool plain_today = QByteArray(QTest::currentDataTag()) == "today";
    if (plain_today) {
        book = AppointmentBook();
    }
    MonthView view(2026, 3, std::chrono::year(2026) / 3 / 10, book);
    auto* button = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
    QVERIFY(button != nullptr);

    // The size Qt's style-sheet engine gives a button with the rules of a day.
    QWidget area;
    area.setObjectName(QStringLiteral("day_area"));
    area.setStyleSheet(
        QStringLiteral("#day_area QPushButton { border: 0px; margin: 1px; padding: 3px 6px; }"
                       "#day_area QPushButton[is_today=\"true\"] { border: 1px solid black; }"));
    QPushButton reference(QString::number(day), &area);
    reference.setFont(button->font());
    // The property has to be set before the button is polished, as the selector with is_today is
    // matched then. Set later, today's reference would be measured without its 1 pixel border.
    reference.setProperty("is_today", button->property("is_today"));
    reference.ensurePolished();
    QCOMPARE(button->sizeHint(), reference.sizeHint());
    QCOMPARE(button->minimumSizeHint(), reference.minimumSizeHint());
    QCOMPARE(button->property("is_today").toBool(), day == 10);
    QCOMPARE(button->font().bold(), day == 5 || day == 10);
}

// Rows run from Sunday to Saturday while ISO weeks run from Monday to Sunday, so a row carries the
// number of its Monday to Saturday. The sixth row of January 2027 holds just Sunday the 31st,
// itself in week 4, yet shows 5, the week of the Monday after it.
void TestMonthView::week_numbers_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QStringList>("weeks"); // from python3's date.isocalendar()

    QTest::newRow("January 2027, from 2026's 53rd week")
        << 2027 << 1 << QStringList{"53", "1", "2", "3", "4", "5"};
    QTest::newRow("March 2026, starts on Sunday")
        << 2026 << 3 << QStringList{"10", "11", "12", "13", "14"};
    QTest::newRow("December 2020, into 2021's week 53")
        << 2020 << 12 << QStringList{"49", "50", "51", "52", "53"};
    QTest::newRow("February 2026, four rows") << 2026 << 2 << QStringList{"6", "7", "8", "9"};
}

void TestMonthView::week_numbers() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QStringList, weeks);

    const AppointmentBook book;
    const auto today = std::chrono::year(2020) / 6 / 1;
    // Gives a null image when the window does not appear in time, which callers can tell from a
    // real picture. Size and waiting are the same for each view, so two pictures can be compared
    // pixel by pixel.
    const auto picture = [](MonthView& view) {
        view.resize(270, 310);
        view.show();
        return QTest::qWaitForWindowExposed(&view) ? view.grab().toImage() : QImage();
    };
    MonthView plain(year, month, today, book);
    const QImage without = picture(plain);

    // Stepped in from a six-row month with the column on.
    MonthView view(2026, 8, today, book);
    view.set_options(MonthOptions{.week_numbers = true});
    view.show_month(year, month, today, book);
    QVERIFY(!picture(view).isNull());
    QStringList shown;
    // All six labels must exist whatever the month; only the visible ones count towards the list.
    // isVisible is true only once the window is shown, so the picture has to be taken first.
    for (int r = 0; r < 6; ++r) {
        auto* label = view.findChild<QLabel*>(QStringLiteral("week_%1").arg(r));
        QVERIFY(label != nullptr);
        if (label->isVisible()) {
            shown << label->text();
            QCOMPARE(label->accessibleName(), QStringLiteral("Semana ") + label->text());
            // Right of Saturday, whole within the view (which grows for it).
            // The row's last day of the month, Saturday or the month's end.
            const auto row = month_matrix(year, month)[std::size_t(r)];
            // Cells outside the month are 0, so the largest value is the row's last real day. For
            // January 2027 the first row 0 0 0 0 0 1 2 gives 2 and the last row gives 31, though
            // that is a Sunday.
            const int last = *std::max_element(row.begin(), row.end());
            auto* saturday = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(last));
            QVERIFY(saturday != nullptr);
            QVERIFY(label->geometry().left() >= saturday->geometry().right());
            QVERIFY(label->mapTo(&view, QPoint(label->width(), 0)).x() <= view.width());
        }
    }
    QCOMPARE(shown, weeks);
    // Off again: the same picture as a view that never had the column.
    view.set_options(MonthOptions{});
    // A resize does not go below a widget's minimum size. A minimum left over from the extra
    // column would keep the view wider than 270 and make the two pictures differ in size.
    view.setMinimumSize(0, 0);
    QCOMPARE(picture(view), without);
}

void TestMonthView::preview_data() {
    QTest::addColumn<QByteArray>("entries"); // the 25th of December 2026's
    QTest::addColumn<QStringList>("lines");  // the tip's, holiday first

    // The entries are stored out of order on purpose of the check: 14:30, 08:05, then the all-day
    // one. The tip must sort them, put "dia inteiro" in place of the all-day entry's 00:00 and
    // leave out the uid.
    QTest::newRow("all-day first, then by time, done marked")
        << QByteArray(R"([{"hora":"14","min":"30","desc":"Dentista","concluido":true},
                          {"hora":"08","min":"05","desc":"Café"},
                          {"hora":"00","min":"00","desc":"Ceia","dia_inteiro":true,
                           "uid":"x@example.org"}])")
        << QStringList{"Feriado: Natal", "dia inteiro: Ceia", "08:05 Café", "✓ 14:30 Dentista"};
    QByteArray many = "[";
    // Builds twelve appointments, from 08:00 n0 to 19:00 n11; the zero-filled width of 2 turns 8
    // into "08". The comma goes before each but the first, which keeps the list valid JSON.
    for (int i = 0; i < 12; ++i) {
        many += QStringLiteral(R"(%1{"hora":"%2","min":"00","desc":"n%3"})")
                    .arg(i == 0 ? "" : ",")
                    .arg(i + 8, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .toUtf8();
    }
    many += "]";
    QStringList ten{"Feriado: Natal"};
    // The limit of ten is on appointments and the holiday line is not counted: one holiday line,
    // 08:00 to 17:00, and "e mais 2" for the 18:00 and 19:00 ones make twelve lines.
    for (int i = 0; i < 10; ++i) {
        ten << QStringLiteral("%1:00 n%2").arg(i + 8, 2, 10, QLatin1Char('0')).arg(i);
    }
    QTest::newRow("ten, then the rest counted") << many << (ten << "e mais 2");
    QTest::newRow("a holiday alone") << QByteArray() << QStringList{"Feriado: Natal"};
}

void TestMonthView::preview() {
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, lines);

    AppointmentBook book;
    if (!entries.isEmpty()) {
        book.set(DayKey(2026, 12, 25), Json::parse(entries.toStdString()));
    }
    const auto today = std::chrono::year(2026) / 12 / 1;
    // No options are set here, yet the holiday is expected, so a new view has to show holidays by
    // default.
    MonthView view(2026, 12, today, book);
    view.resize(270, 310);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* day = view.findChild<QPushButton*>(QStringLiteral("day_25"));

    // The pointer rests on the day: the tip opens with its lines.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), day->mapToGlobal(QPointF(5, 5)));
    // Sending the event directly leaves the real pointer out of it. sendEvent returns after the
    // handler has run, and the tip is looked for at once, so it has to open within the handler and
    // not after a delay.
    QApplication::sendEvent(day, &enter);
    auto* tip = day->findChild<QWidget*>(QStringLiteral("tip_window"));
    QVERIFY(tip != nullptr);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->findChild<QLabel*>(QStringLiteral("tip_label"))->text(),
             lines.join(QLatin1Char('\n')));
    // Within the screen.
    QVERIFY(day->screen()->availableGeometry().contains(tip->frameGeometry()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(day, &leave);
    // An object given to deleteLater normally goes only when an event loop runs. This delivers
    // such deletions now, so a tip closed that way is gone before the focus is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The focus on it: a screen reader reads the same, the holiday in the notes.
    day->setFocus(Qt::TabFocusReason);
    // Drops the holiday line, which the description words in its own way. The first row reads
    // "feriado: Natal, com compromissos: dia inteiro: Ceia; 08:05 Café; ✓ 14:30 Dentista".
    QStringList appointments = lines.mid(1);
    QCOMPARE(day->accessibleDescription(),
             entries.isEmpty() ? QStringLiteral("feriado: Natal")
                               : QStringLiteral("feriado: Natal, com compromissos: ") +
                                     appointments.join(QStringLiteral("; ")));
    // A plain day has no tip.
    auto* plain = view.findChild<QPushButton*>(QStringLiteral("day_3"));
    QEnterEvent on_plain(QPointF(5, 5), QPointF(5, 5), plain->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(plain, &on_plain);
    QVERIFY(plain->findChild<QWidget*>(QStringLiteral("tip_window")) == nullptr);
}

// Two rows rest on Easter. In 2026 it falls on 5 April, and 48 days earlier is Monday 16 February.
// In 2000 it falls on 23 April, so Good Friday meets the fixed holiday of the 21st, and both names
// are expected in one text.
void TestMonthView::holidays_marked_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("shown"); // the option
    QTest::addColumn<QString>("name");

    QTest::newRow("new year") << 2027 << 1 << 1 << true << "Confraternização Universal";
    QTest::newRow("new year, option off") << 2027 << 1 << 1 << false << "";
    QTest::newRow("carnaval monday") << 2026 << 2 << 16 << true << "Carnaval";
    QTest::newRow("good friday on tiradentes")
        << 2000 << 4 << 21 << true << "Sexta-feira Santa, Tiradentes";
    QTest::newRow("a plain day") << 2027 << 1 << 2 << true << "";
}

void TestMonthView::holidays_marked() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, shown);
    QFETCH(QString, name);

    const AppointmentBook book;
    const auto today = std::chrono::year(2020) / 6 / 1;
    // Stepped into the month, as the calendar does, and the option set after.
    MonthView view(2020, 6, today, book);
    view.show_month(year, month, today, book);
    view.set_options(MonthOptions{.holidays = shown});
    view.resize(270, 310);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* button = view.findChild<QPushButton*>(QStringLiteral("day_%1").arg(day));
    QCOMPARE(button->property("holiday").toString(), name);
    QCOMPARE(button->accessibleDescription(),
             name.isEmpty() ? QString() : QStringLiteral("feriado: ") + name);
    // The number in the holidays' own blue, else black; the font as a plain day's.
    QCOMPARE(button->font().bold(), false);
    const QImage image = button->grab().toImage();
    // Both colours are tracked because each must exclude the other: a holiday shows blue and no
    // pure black, any other day black and no blue. With the option off, 1 January counts as any
    // other day.
    bool blue_text = false;
    bool black_text = false;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            blue_text = blue_text || c == QColor(0x15, 0x65, 0xC0);
            black_text = black_text || c == QColor(Qt::black);
        }
    }
    QCOMPARE(blue_text, !name.isEmpty());
    QCOMPARE(black_text, name.isEmpty());
}

// Each row is a step where something of the old month could stay behind: rows, hidden days,
// today's look or the title's width.
void TestMonthView::in_place_looks_as_built_data() {
    QTest::addColumn<int>("from_month");
    QTest::addColumn<int>("to_month");

    // 2026: February takes four rows, March five, August six.
    QTest::newRow("six rows to four") << 8 << 2;
    QTest::newRow("four rows to six") << 2 << 8;
    // Today is 31 March, a day April lacks, so the button with today's frame must leave no trace.
    // The next row goes the other way and has to bring that look back.
    QTest::newRow("31 days to 30, today left behind") << 3 << 4;
    QTest::newRow("into today's month") << 4 << 3;
    // The title keeps the size it was first measured at.
    QTest::newRow("widest title to narrowest") << 2 << 5;
    QTest::newRow("narrowest title to widest") << 5 << 2;
}

void TestMonthView::in_place_looks_as_built() {
    QFETCH(int, from_month);
    QFETCH(int, to_month);

    AppointmentBook book;
    // May is left out, so the step from February to May must also clear the mark on day 5.
    for (int month : {2, 3, 4, 8}) {
        book.set(DayKey(2026, month, 5), Json::parse(R"([{"hora":"09","min":"00","desc":"a"}])"));
    }
    const auto today = std::chrono::year(2026) / 3 / 31;
    const auto picture = [](MonthView& view) {
        view.resize(270, 310);
        view.show();
        return QTest::qWaitForWindowExposed(&view) ? view.grab().toImage() : QImage();
    };
    MonthView built(2026, to_month, today, book);
    const QImage expected = picture(built);
    MonthView stepped(2026, from_month, today, book);
    // Painting the first month before stepping makes show_month work on a view that is already
    // exposed, which is the case under test.
    QVERIFY(!picture(stepped).isNull());
    stepped.show_month(2026, to_month, today, book);
    const QImage shown = picture(stepped);
    // Two null images compare equal, so without this check two windows that never appeared would
    // pass.
    QVERIFY(!expected.isNull());
    QCOMPARE(shown, expected);
}

void TestMonthView::month_label_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("text");

    // The C library's locale plays no part (tst_language has the locale table).
    QTest::newRow("C") << QByteArray("C") << 2026 << 3 << QStringLiteral("Março 2026");
    QTest::newRow("C, year 9999 without grouping")
        << QByteArray("C") << 9999 << 12 << QStringLiteral("Dezembro 9999");
    QTest::newRow("pt_BR March") << QByteArray("pt_BR.utf8") << 2026 << 3
                                 << QStringLiteral("Março 2026");
    QTest::newRow("pt_BR February")
        << QByteArray("pt_BR.utf8") << 2026 << 2 << QStringLiteral("Fevereiro 2026");
    // Portuguese number formatting would write 1000 as "1.000"; the title must have the bare
    // digits.
    QTest::newRow("pt_BR year 1000 without grouping")
        << QByteArray("pt_BR.utf8") << 1000 << 1 << QStringLiteral("Janeiro 1000");
}

void TestMonthView::month_label() {
    QFETCH(QByteArray, locale);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QString, text);
    // A failed call leaves the locale as it was, so going on would test the C locale under a pt_BR
    // name. The row is skipped instead.
    if (std::setlocale(LC_ALL, locale.constData()) == nullptr) {
        QSKIP("the locale cannot be selected on this machine");
    }
    QCOMPARE(month_label_text(year, month), text);
}

void TestMonthView::content_texts() {
    const AppointmentBook book;
    MonthView view(2026, 8, std::chrono::year(2026) / 8 / 1, book);
    const auto text = [&view](const char* name) {
        return view.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(text("title_label"), QStringLiteral("Tarvelin"));
    QCOMPARE(text("min_btn"), QStringLiteral(" — "));
    QCOMPARE(text("close_control"), QStringLiteral(" ✕ "));
    QCOMPARE(text("month_label"), QStringLiteral("Agosto 2026"));
    QStringList initials;
    for (int c = 0; c < 7; ++c) {
        // The byte array behind the pointer is a temporary that lasts to the end of this
        // statement, long enough for the lookup.
        initials << text(QStringLiteral("weekday_%1").arg(c).toLatin1().constData());
    }
    QCOMPARE(initials.join(QString()), QStringLiteral("DSTQQSS"));
    // August has 31 days, so each day must have its button. The name day_area fits the pattern
    // too, but only push buttons are collected.
    QCOMPARE(view.findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^day_"))).size(),
             31);
}

// Widgets need a QApplication, which this main function creates before the tests run.
QTEST_MAIN(TestMonthView)
#include "tst_month_view.moc"
