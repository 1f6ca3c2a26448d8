/*
 * Checks the merge of two appointment books against their common base, and the version counters
 * that tell whether one version descends from another. Small helpers build the books' JSON from
 * entry to day to whole object, and results are compared with expectations as serialized text. The
 * merge is called in two forms: with the base as a book, and with its digest plus a function that
 * loads the base on demand. The version tests compare counters in both directions, then join and
 * advance them, and check which counters are kept from malformed JSON.
 */
#include "data_file.h"
#include "merge.h"
#include "version_vector.h"
#include "test_support.h"

#include <QtTest>

// The entry-by-entry merge of two versions made side by side, as a table:
// base, ours and theirs written by hand as the data file's `appointments`
// object, and the merged book expected. Days: A = 2026-3-1, B = 2026-3-2,
// C = 2026-3-3.
class TestEntryMerge final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void merge_data();
    void merge();
    void base_read_only_when_both_changed_a_day();
    void version_order_data();
    void version_order();
    void version_from_untrusted_file_data();
    void version_from_untrusted_file();
};

namespace {

AppointmentBook book(const QByteArray& appointments) {
    return book_of_appointments(appointments);
}

// The position is fixed at 0, 0, so two texts differ only where the books do; the order of entries
// and members counts.
QByteArray text(const AppointmentBook& book) {
    return QByteArray::fromStdString(serialize_document(book, 0, 0));
}

// Entries, short: e("a") is {"hora":"09","min":"00","desc":"a"}, plus members.
QByteArray e(const char* desc, const char* more = "") {
    // desc is pasted in unescaped, so it must hold no quote or backslash. more follows its closing
    // quote and so must begin with a comma: e("a", done) ends in "desc":"a","concluido":true}.
    return QByteArray(R"({"hora":"09","min":"00","desc":")") + desc + "\"" + more + "}";
}

QByteArray day(const char* name, std::initializer_list<QByteArray> entries) {
    return QByteArray("\"") + name + "\": [" + QByteArrayList(entries).join(',') + "]";
}

QByteArray obj(std::initializer_list<QByteArray> days) {
    return "{" + QByteArrayList(days).join(',') + "}";
}

// Spelled without leading zeros, as DayKey::name() gives them, because the conflicts are compared
// with these names.
constexpr const char* A = "2026-3-1";
constexpr const char* B = "2026-3-2";
constexpr const char* C = "2026-3-3";

} // namespace

void TestEntryMerge::merge_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<QByteArray>("expected");
    // Names days, not entries: those where both sides made changes that cannot both stand and ours
    // was kept.
    QTest::addColumn<QStringList>("conflicts");

    const QByteArray done = R"(,"concluido":true)";
    const QByteArray alerted = R"(,"avisado":true)";

    // Theirs gives the order and our additions follow: a, y from theirs, then x from ours.
    QTest::newRow("adds on both sides of one day: both kept, theirs first")
        << obj({day(A, {e("a")})}) << obj({day(A, {e("a"), e("x")})})
        << obj({day(A, {e("a"), e("y")})}) << obj({day(A, {e("a"), e("y"), e("x")})})
        << QStringList();
    QTest::newRow("a mark here, a delete of another entry there: both apply")
        << obj({day(A, {e("a"), e("b")})}) << obj({day(A, {e("a", done), e("b")})})
        << obj({day(A, {e("a")})}) << obj({day(A, {e("a", done)})}) << QStringList();
    // Theirs lacks a, and ours still has it as in the base, so the deletion stands. c is not in
    // the base, so it counts as our addition.
    QTest::newRow("deleted there, untouched here: stays deleted")
        << obj({day(A, {e("a"), e("b")})}) << obj({day(A, {e("a"), e("b"), e("c")})})
        << obj({day(A, {e("b")})}) << obj({day(A, {e("b"), e("c")})}) << QStringList();
    QTest::newRow("the same mark on both sides: once")
        << obj({day(A, {e("a"), e("b")})}) << obj({day(A, {e("a", done), e("b"), e("x")})})
        << obj({day(A, {e("a", done), e("b")})}) << obj({day(A, {e("a", done), e("b"), e("x")})})
        << QStringList();
    // The two marks touch different members, so both stay without a conflict; theirs, avisado, is
    // written first and ours after it.
    QTest::newRow("done here, alerted there: both members")
        << obj({day(A, {e("a")})}) << obj({day(A, {e("a", done)})})
        << obj({day(A, {e("a", alerted)})}) << obj({day(A, {e("a", alerted + done)})})
        << QStringList();
    // The uid ties the three versions to one entry, whose hour went from 09 to 10 here and to 11
    // there. Only one can stand.
    QTest::newRow("one entry moved to two hours: ours, a conflict")
        << obj({day(A, {e("a", R"(,"uid":"u1")")})})
        << obj({day(A, {R"({"hora":"10","min":"00","desc":"a","uid":"u1"})"})})
        << obj({day(A, {R"({"hora":"11","min":"00","desc":"a","uid":"u1"})"})})
        << obj({day(A, {R"({"hora":"10","min":"00","desc":"a","uid":"u1"})"})}) << QStringList{A};
    // A change wins over a deletion, so the mark is not lost, but the day is still reported.
    QTest::newRow("marked here, deleted there: ours, a conflict")
        << obj({day(A, {e("a")}), day(B, {e("b")})})
        << obj({day(A, {e("a", done)}), day(B, {e("b")})}) << obj({day(B, {e("b")})})
        << obj({day(B, {e("b")}), day(A, {e("a", done)})}) << QStringList{A};
    QTest::newRow("a day's last entry deleted here, another day changed there")
        << obj({day(A, {e("a")}), day(B, {e("b")})}) << obj({day(B, {e("b"), e("x")})})
        << obj({day(A, {e("a")}), day(B, {e("b")}), day(C, {e("c")})})
        << obj({day(B, {e("b"), e("x")}), day(C, {e("c")})}) << QStringList();
    // Ours dropped a and theirs dropped b, so nothing is left of day A. It must vanish rather than
    // remain as an empty list.
    QTest::newRow("each side deleted one of two: the day goes")
        << obj({day(A, {e("a"), e("b")}), day(B, {e("b")})})
        << obj({day(A, {e("b")}), day(B, {e("b")})}) << obj({day(A, {e("a")}), day(B, {e("b")})})
        << obj({day(B, {e("b")})}) << QStringList();
    // With an empty base, a looks like an addition on both sides; being equal, it is kept once.
    QTest::newRow("nothing in common: both sides' entries, nothing doubled")
        << obj({}) << obj({day(A, {e("a"), e("x")})}) << obj({day(A, {e("a"), e("y")})})
        << obj({day(A, {e("a"), e("y"), e("x")})}) << QStringList();
    // Equal entries are counted rather than taken as one: the base and ours have two, theirs has
    // one, so one remains beside x.
    QTest::newRow("the same text twice, one removed there")
        << obj({day(A, {e("a"), e("a")})}) << obj({day(A, {e("a"), e("a"), e("x")})})
        << obj({day(A, {e("a")})}) << obj({day(A, {e("a"), e("x")})}) << QStringList();
    // The new hour comes from theirs and the mark from ours, and the result is one entry, not two.
    QTest::newRow("a uid keeps an entry's identity when its time changes")
        << obj({day(A, {e("a", R"(,"uid":"u1")")})})
        << obj({day(A, {e("a", R"(,"uid":"u1")" + done)})})
        << obj({day(A, {R"({"hora":"10","min":"00","desc":"a","uid":"u1"})"})})
        << obj({day(A, {R"({"hora":"10","min":"00","desc":"a","uid":"u1","concluido":true})"})})
        << QStringList();
    // There is no uid here and nota differs, yet the versions are still matched as one entry:
    // hora, min and desc are the same in all three.
    QTest::newRow("unknown members pass through in their order")
        << obj({day(A, {e("a", R"(,"nota":1,"cor":"azul")")})})
        << obj({day(A, {e("a", R"(,"nota":1,"cor":"azul")" + done), e("x")})})
        << obj({day(A, {e("a", R"(,"nota":2,"cor":"azul")")})})
        << obj({day(A, {e("a", R"(,"nota":2,"cor":"azul")" + done), e("x")})}) << QStringList();
    // Such a day has no entries to match, so its value is merged as a whole.
    QTest::newRow("a day that is not a list, changed on both: ours, a conflict")
        << obj({"\"2026-3-1\": {\"x\": 1}"}) << obj({"\"2026-3-1\": {\"x\": 2}"})
        << obj({"\"2026-3-1\": {\"x\": 3}"}) << obj({"\"2026-3-1\": {\"x\": 2}"}) << QStringList{A};
}

void TestEntryMerge::merge() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, conflicts);

    const MergeResult result = merge_by_entry(book(base), book(ours), book(theirs));
    QCOMPARE(text(result.book), text(book(expected)));
    QStringList names;
    for (const auto& key : result.conflicts) {
        names.append(QString::fromStdString(key.name()));
    }
    // The order in which the days are reported is checked as well.
    QCOMPARE(names, conflicts);
    // The two flags must agree with the texts. Where an entry was moved to two hours the result
    // equals ours, so ours_changed has to be false and same_as_theirs false too.
    QCOMPARE(result.same_as_theirs, text(result.book) == text(book(theirs)));
    QCOMPARE(result.ours_changed, text(result.book) != text(book(ours)));
}

void TestEntryMerge::base_read_only_when_both_changed_a_day() {
    const AppointmentBook base = book(obj({day(A, {e("a")}), day(B, {e("b")})}));
    int reads = 0;
    // Counts how often the merge asks for the full base.
    const auto load = [&] {
        ++reads;
        return base;
    };
    // Different days: the digest is enough.
    MergeResult result = merge_by_entry(BookDigest(base), load,
                                        book(obj({day(A, {e("a"), e("x")}), day(B, {e("b")})})),
                                        book(obj({day(A, {e("a")}), day(B, {e("b"), e("y")})})));
    // Day A changed only in ours and day B only in theirs, so each changed day can be taken whole
    // from one side.
    QCOMPARE(reads, 0);
    QCOMPARE(text(result.book),
             text(book(obj({day(A, {e("a"), e("x")}), day(B, {e("b"), e("y")})}))));
    // The same day: read once.
    result = merge_by_entry(BookDigest(base), load,
                            book(obj({day(A, {e("a"), e("x")}), day(B, {e("b"), e("z")})})),
                            book(obj({day(A, {e("y")}), day(B, {e("b"), e("w")})})));
    // Both days changed on both sides, yet one read serves them both.
    QCOMPARE(reads, 1);
    // On day A theirs replaced a with y and ours added x, so a stays deleted and y, x remain.
    QCOMPARE(text(result.book),
             text(book(obj({day(A, {e("y"), e("x")}), day(B, {e("b"), e("w"), e("z")})}))));
}

void TestEntryMerge::version_order_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("first_precedes");
    QTest::addColumn<bool>("second_precedes");

    QTest::newRow("none and one") << QByteArray("{}") << QByteArray(R"({"a":1})") << true << false;
    // Equal versions precede each other both ways, and the order of the names does not matter.
    QTest::newRow("equal") << QByteArray(R"({"a":2,"b":1})") << QByteArray(R"({"b":1,"a":2})")
                           << true << true;
    QTest::newRow("one computer ahead")
        << QByteArray(R"({"a":1,"b":1})") << QByteArray(R"({"a":2,"b":1})") << true << false;
    // When neither precedes the other, the versions were made independently of one another.
    QTest::newRow("side by side") << QByteArray(R"({"a":2,"b":1})")
                                  << QByteArray(R"({"a":1,"b":2})") << false << false;
    // A name that is missing counts as zero: c stands at 1 against 0, so the first does not
    // precede, and a at 3 against 1 rules out the reverse.
    QTest::newRow("a computer the other never saw")
        << QByteArray(R"({"a":1,"c":1})") << QByteArray(R"({"a":3,"b":1})") << false << false;
}

void TestEntryMerge::version_order() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, first_precedes);
    QFETCH(bool, second_precedes);
    const auto one = VersionVector::from_json(Json::parse(first.toStdString()));
    const auto two = VersionVector::from_json(Json::parse(second.toStdString()));
    QCOMPARE(one.precedes_or_equals(two), first_precedes);
    QCOMPARE(two.precedes_or_equals(one), second_precedes);
    // Joined and advanced, a version descends from both and is neither.
    VersionVector next = one;
    next.join(two);
    next.advance("a");
    QVERIFY(one.precedes_or_equals(next) && two.precedes_or_equals(next));
    // Without the advance, the row of equal versions would fail here, since joining two equal
    // versions changes nothing.
    QVERIFY(!next.precedes_or_equals(one) && !next.precedes_or_equals(two));
}

// Each row pairs JSON as it might stand in a file with the text of what is kept. A bad count is
// dropped by itself and the good ones beside it stay, written in order of name.
void TestEntryMerge::version_from_untrusted_file_data() {
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("absent") << QByteArray("null") << QByteArray("{}");
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << QByteArray("{}");
    QTest::newRow("good") << QByteArray(R"({"b":3,"a":1})") << QByteArray(R"({"a":1,"b":3})");
    QTest::newRow("counts that are not whole and positive")
        << QByteArray(R"({"a":-1,"b":1.5,"c":"2","d":0,"e":true,"f":4})")
        << QByteArray(R"({"f":4})");
    // 9007199254740993 is 2^53 + 1, the first whole number that a double cannot hold exactly.
    QTest::newRow("beyond exact integers")
        << QByteArray(R"({"a":9007199254740993,"b":2})") << QByteArray(R"({"b":2})");
    QTest::newRow("an empty or very long name")
        << QByteArray(R"({"":1,")" + QByteArray(65, 'x') + R"(":1,"ok":1})")
        << QByteArray(R"({"ok":1})");
}

void TestEntryMerge::version_from_untrusted_file() {
    QFETCH(QByteArray, member);
    QFETCH(QByteArray, kept);
    // The input is always valid JSON; only its shape or its values are wrong. null and a list give
    // an empty version instead of an error.
    const auto version = VersionVector::from_json(Json::parse(member.toStdString()));
    QCOMPARE(QByteArray::fromStdString(version.text()), kept);
}

QTEST_GUILESS_MAIN(TestEntryMerge)
#include "tst_entry_merge.moc"
