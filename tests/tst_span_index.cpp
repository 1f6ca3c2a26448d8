/*
 * Checks which days an appointment reaches into after the day it starts on. Days go into an
 * `AppointmentBook` as packed JSON text, a `SpanIndex` is built from the book, and the days it
 * reports are compared with lists of day names. One test builds the index once for each row; the
 * other changes the book afterwards and passes the index a list of the changed days, which must
 * bring it to the right state and name the days touched.
 */
#include "span_index.h"

#include "appointment.h"
#include "appointment_book.h"

#include <QtTest>

#include <string>
#include <vector>

// The days an entry that ends on a later day goes on through, read from
// packed days as the data file gives them; every expected day is by hand.
class TestSpanIndex final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void continuation_days_data();
    void continuation_days();
    void follows_edits_data();
    void follows_edits();
};

namespace {

using Days = std::vector<std::string>;

// The days of March and April 2026 on which something continues.
Days continuing(const SpanIndex& index) {
    // The names come out in calendar order and the comparison minds order, so a row has to list
    // its days ascending and within these two months.
    Days days;
    for (int month = 3; month <= 4; ++month) {
        for (int day = 1; day <= 31; ++day) {
            if (index.continues(DayKey(2026, month, day))) {
                days.push_back(DayKey(2026, month, day).name());
            }
        }
    }
    return days;
}

std::string entry(const std::string& hour, const std::string& end) {
    // Gives one entry without the array brackets, so that rows can join several. The end is pasted
    // in as it is: a time alone, such as "10:00", or a day and a time.
    return R"({"hora":")" + hour + R"(","min":"00","desc":"Congresso","fim":")" + end + R"("})";
}

} // namespace

// Lets these two types be used as test data columns.
Q_DECLARE_METATYPE(Days)
Q_DECLARE_METATYPE(std::string)

void TestSpanIndex::continuation_days_data() {
    QTest::addColumn<std::string>("day");
    QTest::addColumn<std::string>("packed");
    QTest::addColumn<Days>("expected");

    // The day it starts on is not a continuation: from the 16th to the 18th gives the 17th and
    // 18th.
    QTest::newRow("three days") << std::string("2026-3-16")
                                << "[" + entry("09", "2026-3-18 18:00") + "]"
                                << Days{"2026-3-17", "2026-3-18"};
    QTest::newRow("over a month end")
        << std::string("2026-3-30") << "[" + entry("22", "2026-4-2 06:30") + "]"
        << Days{"2026-3-31", "2026-4-1", "2026-4-2"};
    // Ends as the next day begins: nothing of it is on that day.
    QTest::newRow("ends at midnight")
        << std::string("2026-3-14") << "[" + entry("22", "2026-3-15 00:00") + "]" << Days{};
    // One minute into the 15th is enough for that day to count.
    QTest::newRow("just past midnight")
        << std::string("2026-3-14") << "[" + entry("22", "2026-3-15 00:01") + "]"
        << Days{"2026-3-15"};
    QTest::newRow("same day end") << std::string("2026-3-14") << "[" + entry("09", "10:00") + "]"
                                  << Days{};
    QTest::newRow("malformed day")
        << std::string("2026-3-14") << "[" + entry("09", "2026-13-40 10:00") + "]" << Days{};
    QTest::newRow("end before start")
        << std::string("2026-3-14") << "[" + entry("09", "2026-3-10 10:00") + "]" << Days{};
    // An end almost four years off yields no days at all, not a list cut short.
    QTest::newRow("far end is capped")
        << std::string("2026-3-14") << "[" + entry("09", "2030-1-1 10:00") + "]" << Days{};
    // An all-day entry gets no continuation days, even with an end two days later.
    QTest::newRow("all day") << std::string("2026-3-14")
                             << std::string(
                                    R"([{"hora":"00","min":"00","desc":"F","dia_inteiro":true,)"
                                    R"("fim":"2026-3-16 00:00"}])")
                             << Days{};
    // The entry with the end stands second, so looking at the first entry of a day would miss it.
    QTest::newRow("second entry") << std::string("2026-3-20")
                                  << "["
                                     R"({"hora":"08","min":"00","desc":"Antes"},)" +
                                         entry("09", "2026-3-21 12:00") + "]"
                                  << Days{"2026-3-21"};
}

void TestSpanIndex::continuation_days() {
    QFETCH(std::string, day);
    QFETCH(std::string, packed);
    QFETCH(Days, expected);

    AppointmentBook book;
    // A day whose entry has no end; it has to come through the rebuild still as packed text.
    book.set_packed(DayKey(2026, 3, 1), R"([{"hora":"08","min":"00","desc":"Outro"}])");
    book.set_packed(DayKey::from_name(day), packed);
    SpanIndex index;
    index.rebuild(book);
    QCOMPARE(continuing(index), expected);
    // Looking never unpacked the day without an end.
    QVERIFY(book.day(DayKey(2026, 3, 1))->packed() != nullptr);
    for (const auto& name : expected) {
        const auto& on = index.on(DayKey::from_name(name));
        QCOMPARE(on.size(), std::size_t(1));
        // What continues on a day refers back to the day it started on, which is where the
        // appointment is stored.
        QVERIFY(on[0].first == DayKey::from_name(day));
    }
}

void TestSpanIndex::follows_edits_data() {
    QTest::addColumn<std::string>("after"); // the day's new text; empty: removed
    QTest::addColumn<Days>("expected");
    QTest::addColumn<Days>("touched");

    QTest::newRow("entry removed") << std::string() << Days{} << Days{"2026-3-17", "2026-3-18"};
    // The old entry's days come first, 17 and 18, then the new entry's, 17. A day in both is named
    // twice, and the expected list keeps that.
    QTest::newRow("end moved by another writer")
        << "[" + entry("09", "2026-3-17 12:00") + "]" << Days{"2026-3-17"}
        << Days{"2026-3-17", "2026-3-18", "2026-3-17"};
    QTest::newRow("end taken away")
        << std::string(R"([{"hora":"09","min":"00","desc":"Congresso"}])") << Days{}
        << Days{"2026-3-17", "2026-3-18"};
}

void TestSpanIndex::follows_edits() {
    QFETCH(std::string, after);
    QFETCH(Days, expected);
    QFETCH(Days, touched);

    AppointmentBook book;
    const DayKey first(2026, 3, 16);
    book.set_packed(first, "[" + entry("09", "2026-3-18 18:00") + "]");
    // A second span that no row edits, there to show that an update leaves other days alone.
    book.set_packed(DayKey(2026, 3, 25), "[" + entry("09", "2026-3-26 18:00") + "]");
    SpanIndex index;
    index.rebuild(book);

    DayChanges change;
    if (after.empty()) {
        // The book is changed first and the index told afterwards, with removed and changed days
        // in separate lists.
        book.remove(first);
        change.removed.push_back(first);
    } else {
        book.set(first, Json::parse(after));
        change.changed.push_back(first);
    }
    Days told;
    for (const DayKey& key : index.update(book, change)) {
        told.push_back(key.name());
    }
    QCOMPARE(told, touched);
    // It can go at the end because every expected day of the rows lies before the 26th.
    expected.push_back("2026-3-26"); // the other day's entry is left as it was
    QCOMPARE(continuing(index), expected);
}

// Runs without an application object, as nothing tested here needs an event loop.
QTEST_APPLESS_MAIN(TestSpanIndex)
#include "tst_span_index.moc"
