#include "data_file.h"
#include "robustness/generated_book.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Saves that fail: whatever stops them, the data file afterwards is the old document,
// byte for byte, or absent when there was none; nothing half-written is left next to
// it; the book in memory is untouched and the next save, once the fault is gone,
// writes it whole.
//
// Root ignores permission bits, so when the tests run as root the read-only cases use
// a read-only bind mount instead, and the full disk is a small tmpfs; both are made in
// a mount namespace of this test process alone. A file size limit (RLIMIT_FSIZE)
// makes the write fail part-way without any mount.
class TestSaveFaults final : public QObject {
    Q_OBJECT

public:
    enum Fault { DataFileIsFolder, ReadOnlyFolder, ReadOnlyFile, FullDisk, FileSizeLimit };

private Q_SLOTS:
    void init();
    void cleanup();

    void failed_save_keeps_what_was_there_data();
    void failed_save_keeps_what_was_there();

private:
    QString impose(Fault fault);
    void lift(Fault fault);
    [[nodiscard]] QStringList listing() const;

    std::unique_ptr<QTemporaryDir> _dir;
    QString _previous_dir;
    QStringList _mounts;
    rlimit _file_size_limit{};
    bool _limit_set = false;
};

namespace {

constexpr int x = 140;
constexpr int y = -22;
constexpr int days = 400;
constexpr int per_day = 5;
const QString data_file = QStringLiteral("tarvelin.json");

// A document of an earlier session, as a save wrote it.
const QByteArray old_document = R"({
    "appointments": {
        "2024-12-24": [
            {
                "hora": "20",
                "min": "00",
                "desc": "Ceia de Natal",
                "concluido": false,
                "avisado": true
            }
        ]
    },
    "config": {
        "x": 7,
        "y": 9
    }
})";

QString system_error(const char* call) {
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Once per process: a mount namespace of our own, with nothing propagating back out.
QString own_mount_namespace() {
    static const QString failure = [] {
        if (unshare(CLONE_NEWNS) != 0) {
            return system_error("unshare(CLONE_NEWNS)");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return system_error("mount --make-rprivate /");
        }
        return QString();
    }();
    return failure;
}

// Whether mode bits stop this process from writing (they do not for root).
bool permission_bits_bind() {
    QTemporaryDir probe;
    const QByteArray dir = QFile::encodeName(probe.path());
    ::chmod(dir.constData(), 0555);
    const int fd = ::open((dir + "/probe").constData(), O_WRONLY | O_CREAT, 0644);
    ::chmod(dir.constData(), 0755);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

void TestSaveFaults::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _previous_dir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir->path()));
}

void TestSaveFaults::cleanup() {
    if (_limit_set) {
        setrlimit(RLIMIT_FSIZE, &_file_size_limit);
        std::signal(SIGXFSZ, SIG_DFL);
        _limit_set = false;
    }
    QDir::setCurrent(_previous_dir);
    while (!_mounts.isEmpty()) {
        umount2(QFile::encodeName(_mounts.takeLast()).constData(), MNT_DETACH);
    }
    ::chmod(QFile::encodeName(_dir->path()).constData(), 0755);
    ::chmod(QFile::encodeName(_dir->filePath(data_file)).constData(), 0644);
    _dir.reset();
}

QStringList TestSaveFaults::listing() const {
    return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

// Sets the fault up; returns why it cannot be done here, or nothing.
QString TestSaveFaults::impose(Fault fault) {
    const QByteArray dir = QFile::encodeName(_dir->path());
    const QByteArray file = QFile::encodeName(_dir->filePath(data_file));
    switch (fault) {
    case DataFileIsFolder:
        return {};
    case ReadOnlyFolder:
    case ReadOnlyFile: {
        const QByteArray& target = fault == ReadOnlyFolder ? dir : file;
        if (permission_bits_bind()) {
            return ::chmod(target.constData(), fault == ReadOnlyFolder ? 0555 : 0444) == 0
                       ? QString()
                       : system_error("chmod");
        }
        if (const QString why = own_mount_namespace(); !why.isEmpty()) {
            return QStringLiteral("running as root, where permission bits do not stop writes, "
                                  "and no mount namespace for a read-only bind mount (%1)")
                .arg(why);
        }
        if (mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0) {
            return system_error("mount --bind");
        }
        _mounts.append(QFile::decodeName(target));
        if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0) {
            return system_error("mount -o remount,bind,ro");
        }
        // Step onto the new mount: the working directory still names the one below.
        QDir::setCurrent(_dir->path());
        return {};
    }
    case FullDisk: {
        if (const QString why = own_mount_namespace(); !why.isEmpty()) {
            return QStringLiteral("no mount namespace for a small tmpfs (%1); the file size "
                                  "limit row covers a write failing part-way")
                .arg(why);
        }
        if (mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") !=
            0) {
            return system_error("mount -t tmpfs");
        }
        _mounts.append(_dir->path());
        QDir::setCurrent(_dir->path());
        return {};
    }
    case FileSizeLimit: {
        getrlimit(RLIMIT_FSIZE, &_file_size_limit);
        rlimit small = _file_size_limit;
        small.rlim_cur = 8192;
        // The write then fails with EFBIG instead of the process being killed.
        std::signal(SIGXFSZ, SIG_IGN);
        _limit_set = true;
        return setrlimit(RLIMIT_FSIZE, &small) == 0 ? QString() : system_error("setrlimit");
    }
    }
    return QStringLiteral("unknown fault");
}

void TestSaveFaults::lift(Fault fault) {
    const QByteArray dir = QFile::encodeName(_dir->path());
    const QByteArray file = QFile::encodeName(_dir->filePath(data_file));
    switch (fault) {
    case DataFileIsFolder:
        QVERIFY(QDir(data_file).removeRecursively());
        break;
    case ReadOnlyFolder:
        if (_mounts.isEmpty()) {
            QCOMPARE(::chmod(dir.constData(), 0755), 0);
        } else {
            QCOMPARE(mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
        }
        break;
    case ReadOnlyFile:
        if (_mounts.isEmpty()) {
            QCOMPARE(::chmod(file.constData(), 0644), 0);
        } else {
            // A file that is a mount point cannot be replaced: take the mount away.
            QCOMPARE(umount2(file.constData(), MNT_DETACH), 0);
            _mounts.removeLast();
        }
        break;
    case FullDisk:
        QCOMPARE(mount(nullptr, dir.constData(), nullptr, MS_REMOUNT, "size=64m"), 0);
        break;
    case FileSizeLimit:
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &_file_size_limit), 0);
        std::signal(SIGXFSZ, SIG_DFL);
        _limit_set = false;
        break;
    }
}

void TestSaveFaults::failed_save_keeps_what_was_there_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("old_file");

    QTest::newRow("data file's name is a folder") << int(DataFileIsFolder) << false;
    QTest::newRow("read-only folder, old file") << int(ReadOnlyFolder) << true;
    QTest::newRow("read-only folder, no file yet") << int(ReadOnlyFolder) << false;
    QTest::newRow("read-only file") << int(ReadOnlyFile) << true;
    QTest::newRow("full disk, old file") << int(FullDisk) << true;
    QTest::newRow("full disk, no file yet") << int(FullDisk) << false;
    QTest::newRow("file size limit, old file") << int(FileSizeLimit) << true;
    QTest::newRow("file size limit, no file yet") << int(FileSizeLimit) << false;
}

void TestSaveFaults::failed_save_keeps_what_was_there() {
    QFETCH(int, fault);
    QFETCH(bool, old_file);
    const auto kind = Fault(fault);

    // The fault's own set-up comes first where it replaces the folder (tmpfs).
    if (kind == FullDisk) {
        if (const QString why = impose(kind); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
    }
    if (old_file) {
        write_bytes(data_file, old_document);
        QCOMPARE(read_bytes(data_file), old_document);
    }
    if (kind == DataFileIsFolder) {
        QVERIFY(QDir::current().mkpath(data_file + QStringLiteral("/anexos")));
        write_bytes(data_file + QStringLiteral("/nota.txt"), "conteúdo");
    }
    if (kind != FullDisk) {
        if (const QString why = impose(kind); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
    }
    const QStringList before = listing();

    const AppointmentBook book = generated::book(days, per_day, 7);
    const AppointmentBook copy = book;
    const QString failure = save_data_file(data_file, book, x, y);
    QVERIFY2(!failure.isEmpty(), "the save was expected to fail");
    qDebug() << "save refused:" << failure;

    // On disk: exactly what was there, and nothing new beside it.
    QCOMPARE(listing(), before);
    if (kind == DataFileIsFolder) {
        QVERIFY(QFileInfo(data_file).isDir());
        QCOMPARE(read_bytes(data_file + QStringLiteral("/nota.txt")), QByteArray("conteúdo"));
        QVERIFY(QFileInfo(data_file + QStringLiteral("/anexos")).isDir());
        QCOMPARE(QDir(data_file)
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
                 2);
    } else if (old_file) {
        QCOMPARE(read_bytes(data_file), old_document);
    } else {
        QVERIFY(!QFileInfo::exists(data_file));
    }

    // In memory: the book as it was; once the fault is gone it saves whole.
    QVERIFY(book == copy);
    lift(kind);
    QCOMPARE(save_data_file(data_file, book, x, y), QString());
    QVERIFY(read_bytes(data_file) ==
            QByteArray::fromStdString(generated::document(days, per_day, 7, x, y)));
    QCOMPARE(listing(), QStringList{data_file});
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_save_faults.moc"
