/*
 * Checks three-way merging of appointment books: what became of each day, and of each record in
 * the series table, between a common base and two edited versions. Rows are written by hand as
 * JSON text, parsed into books, merged, and the result is compared with the expected book after
 * both are serialized again. Days are merged whole by `merge_books`, which takes the base as a
 * book or as a digest, while `merge_by_entry` also combines both sides' additions within one day.
 * The rows write days and records in the order expected of the result: theirs first, then what
 * only ours has.
 */
#include "data_file.h"
#include "merge.h"
#include "test_support.h"

#include <QtTest>

// The day-by-day merge as a table: base, ours and theirs written by hand as
// the data file's `appointments` object, and the merged book expected.
// Days: A = 2026-3-1, B = 2026-3-2, C = 2026-3-3, D = 2026-3-4.
class TestMerge final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in `_data`: the rows are filled in
    // first, then `merge` runs once per row. Renaming one without the other breaks the pairing.
    void merge_data();
    void merge();
    void packed_and_unpacked_days_compare_by_value();
    void digest_base_equals_book_base();
    void series_data();
    void series();
};

namespace {

AppointmentBook book(const QByteArray& appointments) {
    return book_of_appointments(appointments);
}

// Books are compared through this text. The two numbers passed are the same zeros for every book,
// so a difference in text can come only from the books.
QByteArray text(const AppointmentBook& book) {
    return QByteArray::fromStdString(serialize_document(book, 0, 0));
}

// One entry, short: {"hora":"09","min":"00","desc":"x"}.
QByteArray e(const char* desc) {
    // `desc` is pasted in without escaping, so a quote or backslash in it would break the JSON of
    // the row.
    return QByteArray(R"({"hora":"09","min":"00","desc":")") + desc + R"("})";
}

} // namespace

void TestMerge::merge_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("conflicts");
    // True where the merged book is just their version, with nothing of ours left to add to it.
    QTest::addColumn<bool>("same_as_theirs");

    // The letter picks the day and the digit a variant of it. `a2` and `a3` each add a second
    // entry to `a`, whereas `b2` and `c2` replace the only entry.
    const QByteArray a = "\"2026-3-1\": [" + e("a") + "]";
    const QByteArray a2 = "\"2026-3-1\": [" + e("a") + "," + e("a2") + "]";
    const QByteArray a3 = "\"2026-3-1\": [" + e("a") + "," + e("a3") + "]";
    const QByteArray b = "\"2026-3-2\": [" + e("b") + "]";
    const QByteArray b2 = "\"2026-3-2\": [" + e("b2") + "]";
    const QByteArray c = "\"2026-3-3\": [" + e("c") + "]";
    const QByteArray c2 = "\"2026-3-3\": [" + e("c2") + "]";
    const QByteArray d = "\"2026-3-4\": [" + e("d") + "]";
    // Joins the days in the order given, so a row controls the order of days in its book;
    // `obj({})` gives `{}`, a book without days.
    const auto obj = [](std::initializer_list<QByteArray> days) {
        QByteArrayList list(days);
        return "{" + list.join(',') + "}";
    };

    QTest::newRow("nothing changed")
        << obj({a, b}) << obj({a, b}) << obj({a, b}) << obj({a, b}) << QStringList() << true;
    // The result has no `b`, since theirs dropped it and ours had left it as in the base.
    QTest::newRow("ours unchanged: theirs whole, their order")
        << obj({a, b, c}) << obj({a, b, c}) << obj({c2, a2, d}) << obj({c2, a2, d}) << QStringList()
        << true;
    // Their days come first, `a` and `c`, then `b`, which only ours has; neither addition touches
    // the other, so there is no conflict.
    QTest::newRow("theirs added a day")
        << obj({a}) << obj({a, b}) << obj({a, c}) << obj({a, c, b}) << QStringList() << false;
    QTest::newRow("theirs removed a day, ours added one")
        << obj({a, b}) << obj({a, b, c}) << obj({a}) << obj({a, c}) << QStringList() << false;
    QTest::newRow("theirs changed a day, ours another")
        << obj({a, b}) << obj({a2, b}) << obj({a, b2}) << obj({a2, b2}) << QStringList() << false;
    // Theirs left `b` as in the base, so our removal stands without a conflict. Had they changed
    // it, the removal would still win but the day would be reported, as in a later row.
    QTest::newRow("ours removed a day, theirs changed another")
        << obj({a, b, c}) << obj({a, c}) << obj({a, b, c2}) << obj({a, c2}) << QStringList()
        << false;
    QTest::newRow("both changed a day the same way")
        << obj({a, b}) << obj({a2, b}) << obj({a2, b}) << obj({a2, b}) << QStringList() << true;
    QTest::newRow("both added the same day the same way")
        << obj({a}) << obj({a, b}) << obj({b, a}) << obj({b, a}) << QStringList() << true;
    QTest::newRow("both removed a day")
        << obj({a, b}) << obj({a}) << obj({a}) << obj({a}) << QStringList() << true;
    QTest::newRow("both changed a day differently: ours kept")
        << obj({a, b}) << obj({a2, b}) << obj({a3, b}) << obj({a2, b}) << QStringList{"2026-3-1"}
        << false;
    // Ours wins the value and theirs the position: `c2` stands first in their book, so our `c`
    // goes first too.
    QTest::newRow("both added a day differently: ours kept at their place")
        << obj({a}) << obj({a, c}) << obj({c2, a}) << obj({c, a}) << QStringList{"2026-3-3"}
        << false;
    // With `b` gone from theirs there is no place to take over, so `b2` is appended after `c` and
    // `a`.
    QTest::newRow("ours changed a day theirs removed: ours kept, at the end")
        << obj({a, b, c}) << obj({a, b2, c}) << obj({c, a}) << obj({c, a, b2})
        << QStringList{"2026-3-2"} << false;
    QTest::newRow("ours removed a day theirs changed: removed")
        << obj({a, b}) << obj({a}) << obj({a, b2}) << obj({a}) << QStringList{"2026-3-2"} << false;
    QTest::newRow("days only ours has go last, in our order")
        << obj({}) << obj({d, b}) << obj({c, a}) << obj({c, a, d, b}) << QStringList() << false;
    QTest::newRow("empty base, file removed everything, nothing of ours")
        << obj({a, b}) << obj({a, b}) << obj({}) << obj({}) << QStringList() << true;
    // Our emptied list differs from the base and theirs does not, so it is kept as a change. It is
    // not treated as a removed day, which would be missing from the result.
    QTest::newRow("an empty list is a value like any other")
        << obj({a}) << obj({"\"2026-3-1\": []"}) << obj({a, b}) << obj({"\"2026-3-1\": []", b})
        << QStringList() << false;
    // Following their order: `b2` meets our removal, so it is dropped and reported; `a` is
    // unchanged there and becomes our `a2`; `c2` is taken because we left `c` alone. Our new `d`
    // follows last.
    QTest::newRow("several at once") << obj({a, b, c}) << obj({a2, c, d}) << obj({b2, a, c2})
                                     << obj({a2, c2, d}) << QStringList{"2026-3-2"} << false;
}

void TestMerge::merge() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, conflicts);
    QFETCH(bool, same_as_theirs);

    const AppointmentBook ours_book = book(ours);
    const MergeResult result = merge_books(book(base), ours_book, book(theirs));
    QCOMPARE(text(result.book), text(book(expected)));
    QCOMPARE(day_names(result.conflicts), conflicts);
    QCOMPARE(result.same_as_theirs, same_as_theirs);
    // The expected flag is derived, not tabled: it tells whether merging altered our book. When
    // our removal beats their `b2`, the result is `{a}` as before, so it must be false despite the
    // conflict.
    QCOMPARE(result.ours_changed, text(result.book) != text(ours_book));
}

void TestMerge::packed_and_unpacked_days_compare_by_value() {
    // A day looked into (unpacked) but not changed is not a change of ours.
    const QByteArray base = R"({"2026-3-1": [{"hora":"09","min":"00","desc":"é \"x\"","n":1.5}]})";
    AppointmentBook ours = book(base);
    QVERIFY(ours.find(DayKey(2026, 3, 1)) != nullptr); // unpacks
    // Confirms that the lookup really unpacked the day. Otherwise the merge would compare two
    // packed days and the test would prove nothing about mixed forms.
    QVERIFY(ours.begin()->packed() == nullptr);
    const MergeResult result =
        merge_books(book(base), ours, book(R"({"2026-3-1": [], "2026-3-2": []})"));
    // Were the unpacked day taken for an edit of ours, it would clash with their empty list, and
    // ours would be kept with a conflict.
    QCOMPARE(text(result.book), text(book(R"({"2026-3-1": [], "2026-3-2": []})")));
    QVERIFY(result.conflicts.empty());
    QVERIFY(result.same_as_theirs);
}

void TestMerge::digest_base_equals_book_base() {
    const AppointmentBook base = book(R"({"2026-3-1": [1], "2026-3-2": [2]})");
    const AppointmentBook ours = book(R"({"2026-3-1": [1], "2026-3-2": [3]})");
    const AppointmentBook theirs = book(R"({"2026-3-2": [4], "2026-3-1": [5]})");
    const MergeResult via_book = merge_books(base, ours, theirs);
    const MergeResult via_digest = merge_books(BookDigest(base), ours, theirs);
    // These two only show that both kinds of base agree; the handwritten result below rules out
    // both being wrong alike.
    QCOMPARE(text(via_digest.book), text(via_book.book));
    QCOMPARE(day_names(via_digest.conflicts), day_names(via_book.conflicts));
    // Written by hand: day 2 conflicts (3 against 4), day 1 takes 5.
    QCOMPARE(text(via_book.book), text(book(R"({"2026-3-2": [3], "2026-3-1": [5]})")));
    QCOMPARE(day_names(via_book.conflicts), QStringList{"2026-3-2"});
}

namespace {

// A book with one day `day` and the series table `series` (the data file's
// member, written by hand).
AppointmentBook with_series(const QByteArray& day, const QByteArray& series) {
    QString reason;
    // `day` is the inside of the list, so it may hold several entries separated by commas, while
    // `series` is a complete JSON object.
    auto parsed = parse_document(
        ("{\"appointments\": {\"2026-3-1\": [" + day + "]}, \"series\": " + series + "}")
            .toStdString(),
        &reason);
    if (!parsed) {
        // Stops the whole program, as a malformed row is a mistake in the table. `QVERIFY` cannot
        // serve here: it returns without a value, and this function must return a book.
        qFatal("bad table row: %s", qPrintable(reason));
    }
    // The book carries the series table with it, which is why comparing `text` of two books covers
    // the table as well.
    return std::move(parsed->appointments);
}

} // namespace

void TestMerge::series_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("expected");

    // Records are short here: any value stands for one.
    QTest::newRow("nothing changed") << QByteArray(R"({"u": 1})") << QByteArray(R"({"u": 1})")
                                     << QByteArray(R"({"u": 1})") << QByteArray(R"({"u": 1})");
    QTest::newRow("only theirs changed")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 1, "v": 1})")
        << QByteArray(R"({"u": 2, "v": 1})") << QByteArray(R"({"u": 2, "v": 1})");
    QTest::newRow("only ours changed")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 1, "v": 3})")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 1, "v": 3})");
    QTest::newRow("each changed another")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 1, "v": 3})")
        << QByteArray(R"({"u": 2, "v": 1})") << QByteArray(R"({"u": 2, "v": 3})");
    QTest::newRow("both the same") << QByteArray(R"({"u": 1})") << QByteArray(R"({"u": 4})")
                                   << QByteArray(R"({"u": 4})") << QByteArray(R"({"u": 4})");
    // There is no conflicts column: `series` expects `merge_by_entry` to report none even here,
    // where our 4 silently wins over their 5.
    QTest::newRow("both differently: ours")
        << QByteArray(R"({"u": 1})") << QByteArray(R"({"u": 4})") << QByteArray(R"({"u": 5})")
        << QByteArray(R"({"u": 4})");
    QTest::newRow("each added one: theirs first")
        << QByteArray(R"({"u": 1})") << QByteArray(R"({"u": 1, "o": 1})")
        << QByteArray(R"({"t": 1, "u": 1})") << QByteArray(R"({"t": 1, "u": 1, "o": 1})");
    QTest::newRow("ours removed one")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"v": 1})")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"v": 1})");
    QTest::newRow("theirs removed one")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 1, "v": 1})")
        << QByteArray(R"({"v": 1})") << QByteArray(R"({"v": 1})");
    QTest::newRow("ours removed one theirs changed: removed")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"v": 1})")
        << QByteArray(R"({"u": 2, "v": 1})") << QByteArray(R"({"v": 1})");
    // As with days, a record missing from theirs has no place there, so our changed `u` goes after
    // `v`.
    QTest::newRow("ours changed one theirs removed: ours")
        << QByteArray(R"({"u": 1, "v": 1})") << QByteArray(R"({"u": 2, "v": 1})")
        << QByteArray(R"({"v": 1})") << QByteArray(R"({"v": 1, "u": 2})");
    QTest::newRow("the last one removed") << QByteArray(R"({"u": 1})") << QByteArray(R"({})")
                                          << QByteArray(R"({"u": 1})") << QByteArray(R"({})");
}

void TestMerge::series() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, expected);

    // Both sides also changed the day, so that neither is taken whole.
    const AppointmentBook base_book = with_series(e("a"), base);
    // The day becomes `a,o` here and `a,t` in theirs. Merged by day, the two clash and ours is
    // kept whole, hence `a,o` in `wanted`.
    const AppointmentBook ours_book = with_series(e("a") + "," + e("o"), ours);
    const AppointmentBook theirs_book = with_series(e("a") + "," + e("t"), theirs);
    const QByteArray wanted = text(with_series(e("a") + "," + e("o"), expected));
    const MergeResult by_day = merge_books(base_book, ours_book, theirs_book);
    QCOMPARE(text(by_day.book), wanted);
    QVERIFY(!by_day.same_as_theirs);
    const MergeResult by_entry = merge_by_entry(base_book, ours_book, theirs_book);
    // Entry by entry, the day holds both sides' additions, theirs first.
    QCOMPARE(text(by_entry.book),
             text(with_series(e("a") + "," + e("t") + "," + e("o"), expected)));
    QVERIFY(by_entry.conflicts.empty());

    // Only the table changed on our side: still merged, never lost.
    const MergeResult table_only =
        merge_by_entry(base_book, with_series(e("a"), ours), with_series(e("a"), theirs));
    QCOMPARE(text(table_only.book), text(with_series(e("a"), expected)));
    // Here the day is equal on all sides, so the table alone decides the flag. In "only ours
    // changed" the result has `v` 3 against their 1, giving false; in "only theirs changed" it is
    // true.
    QCOMPARE(table_only.same_as_theirs, text(table_only.book) == text(with_series(e("a"), theirs)));
}

// Runs with a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
