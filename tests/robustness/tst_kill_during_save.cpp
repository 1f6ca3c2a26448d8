#include "data_file.h"
#include "generated_book.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

// A save that is cut short by SIGKILL must leave the data file as one whole document
// that a save wrote: the one before or the one under way, never a mix or a part.
class TestKillDuringSave final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void file_is_always_one_whole_save();

private:
    bool start_helper(QProcess& helper);
    static QByteArray read_line(QProcess& helper);

    static constexpr int days = 2000;
    static constexpr int per_day = 5;
    static constexpr int x = -35;
    static constexpr int y = 410;

    std::unique_ptr<QTemporaryDir> _dir;
    QString _previous_dir;
    QString _path;
};

void TestKillDuringSave::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _previous_dir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir->path()));
    _path = QStringLiteral("tarvelin.json");
    write_bytes(_path, QByteArray::fromStdString(generated::document(days, per_day, 0, x, y)));
}

void TestKillDuringSave::cleanup() {
    QDir::setCurrent(_previous_dir);
    _dir.reset();
}

namespace {

// The counter a document carries, from its first and its last entry; -1 when the
// two differ or either is missing.
long long counter_of(const AppointmentBook& book) {
    if (book.empty()) {
        return -1;
    }
    const Json& first = book.begin()->entries();
    const Json& last = std::prev(book.end())->entries();
    if (!first.is_array() || first.empty() || !last.is_array() || last.empty()) {
        return -1;
    }
    const std::string a = first.front().value("desc", std::string());
    const std::string b = last.back().value("desc", std::string());
    const std::string prefix = "salvamento ";
    if (a != b || a.rfind(prefix, 0) != 0) {
        return -1;
    }
    return std::stoll(a.substr(prefix.size()));
}

qsizetype first_difference(const QByteArray& a, const QByteArray& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return a.size() == b.size() ? -1 : common;
}

} // namespace

// Starts the helper and waits until it has loaded the file.
bool TestKillDuringSave::start_helper(QProcess& helper) {
    helper.start(QStringLiteral(TARVELIN_SAVE_LOOP),
                 {_path, QString::number(x), QString::number(y)});
    if (!helper.waitForStarted(30000)) {
        qWarning() << "helper did not start:" << helper.errorString();
        return false;
    }
    const QByteArray line = read_line(helper);
    if (line != "ready\n") {
        qWarning() << "helper not ready:" << line << helper.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray TestKillDuringSave::read_line(QProcess& helper) {
    while (!helper.canReadLine()) {
        if (!helper.waitForReadyRead(30000)) {
            return {};
        }
    }
    return helper.readLine();
}

void TestKillDuringSave::file_is_always_one_whole_save() {
    const quint32 seed = qEnvironmentVariableIsSet("TARVELIN_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("TARVELIN_KILL_SEED"))
                             : QRandomGenerator::system()->generate();
    qDebug("random seed %u (set TARVELIN_KILL_SEED to repeat)", seed);
    QRandomGenerator random(seed);
    // 300 by default; a slow (sanitized) build may ask for fewer.
    const int kills = qEnvironmentVariableIsSet("TARVELIN_KILLS")
                          ? qEnvironmentVariableIntValue("TARVELIN_KILLS")
                          : 300;
    QVERIFY(kills > 0);

    // How long one save takes on this machine and build: kills are spread over about
    // two of them (at least 50 ms), so they land in every phase of a save, the final
    // rename included, and between saves.
    std::chrono::microseconds window{50000};
    {
        QProcess helper;
        QVERIFY(start_helper(helper));
        QVERIFY(read_line(helper).startsWith("saved "));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(read_line(helper).startsWith("saved "));
        window = std::max(window, std::chrono::microseconds(2 * timer.nsecsElapsed() / 1000));
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
    }
    qDebug("kills spread over %lld ms after the helper is ready", qlonglong(window.count() / 1000));

    long long previous = -1;
    int leftovers = 0;
    int advanced = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess helper;
        QVERIFY(start_helper(helper));
        std::this_thread::sleep_for(
            std::chrono::microseconds(random.bounded(quint32(window.count()) + 1)));
        helper.kill(); // SIGKILL, to this helper only
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("helper ended on its own: ") +
                            QString::fromLocal8Bit(helper.readAllStandardError())));

        const QByteArray bytes = read_bytes(_path);
        QVERIFY2(bytes.endsWith('}'), qPrintable(QStringLiteral("kill %1: file ends with %2")
                                                     .arg(kill)
                                                     .arg(QString::fromUtf8(bytes.right(20)))));
        const LoadOutcome outcome = load_data_file(_path);
        QVERIFY2(outcome.status == LoadOutcome::Status::Loaded,
                 qPrintable(QStringLiteral("kill %1: %2").arg(kill).arg(outcome.reason)));
        QCOMPARE(outcome.data.appointments.size(), std::size_t(days));
        const long long counter = counter_of(outcome.data.appointments);
        QVERIFY2(counter >= previous && counter >= 0,
                 qPrintable(QStringLiteral("kill %1: counter %2 after %3")
                                .arg(kill)
                                .arg(counter)
                                .arg(previous)));

        const QByteArray expected =
            QByteArray::fromStdString(generated::document(days, per_day, counter, x, y));
        QVERIFY2(bytes == expected,
                 qPrintable(QStringLiteral("kill %1: differs from save %2 at byte %3")
                                .arg(kill)
                                .arg(counter)
                                .arg(first_difference(bytes, expected))));

        advanced += previous >= 0 && counter != previous ? 1 : 0;
        previous = counter;
        // Temporary files of interrupted saves; cleared so they cannot fill the disk.
        const QStringList others = QDir::current().entryList(
            {QStringLiteral("tarvelin.json?*")}, QDir::Files | QDir::Hidden | QDir::System);
        leftovers += int(others.size());
        for (const QString& name : others) {
            QFile::remove(name);
        }
    }
    qDebug("%d kills; the file had moved on to a later save after %d of them; last save "
           "%lld; temporary files left behind by interrupted saves: %d",
           kills, advanced, previous, leftovers);
}

QTEST_GUILESS_MAIN(TestKillDuringSave)
#include "tst_kill_during_save.moc"
