#include "window_position.h"

#include <QtTest>

// Where the calendar starts: the saved place when its whole title strip is on
// the screens' available areas, else the default place of the nearest screen,
// figured within that screen's available area. Expected places by hand.
class TestWindowPosition final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void start_data();
    void start();
};

using Areas = QList<QRect>;
using Saved = std::optional<QPoint>;
Q_DECLARE_METATYPE(Saved)

void TestWindowPosition::start_data() {
    QTest::addColumn<Areas>("areas");
    QTest::addColumn<Saved>("saved");
    QTest::addColumn<QPoint>("expected");

    const Areas full_hd{QRect(0, 0, 1920, 1080)};
    const Areas top_panel{QRect(0, 30, 1920, 1050)};
    // A second screen, 1280x1024, right of the first.
    const Areas two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The second screen left of the primary one.
    const Areas left_second{QRect(0, 0, 1920, 1080), QRect(-1240, 0, 1240, 1024)};

    QTest::newRow("nothing saved") << full_hd << Saved() << QPoint(1500, 0);
    QTest::newRow("nothing saved, 1366 wide")
        << Areas{QRect(0, 0, 1366, 768)} << Saved() << QPoint(946, 0);
    QTest::newRow("on the screen") << full_hd << Saved(QPoint(200, 120)) << QPoint(200, 120);
    QTest::newRow("strip just fits, bottom right")
        << full_hd << Saved(QPoint(1650, 1058)) << QPoint(1650, 1058);
    QTest::newRow("strip one pixel below")
        << full_hd << Saved(QPoint(1650, 1059)) << QPoint(1500, 0);
    QTest::newRow("strip one pixel right") << full_hd << Saved(QPoint(1651, 0)) << QPoint(1500, 0);
    QTest::newRow("half off the left edge") << full_hd << Saved(QPoint(-30, 5)) << QPoint(1500, 0);
    QTest::newRow("half off the top edge") << full_hd << Saved(QPoint(100, -10)) << QPoint(1500, 0);
    QTest::newRow("far off the screen") << full_hd << Saved(QPoint(5000, 3000)) << QPoint(1500, 0);
    QTest::newRow("far off, negative")
        << full_hd << Saved(QPoint(-44415, -30225)) << QPoint(1500, 0);
    // The window below the screen's bottom, but its strip on it: kept.
    QTest::newRow("window hangs below, strip on")
        << full_hd << Saved(QPoint(100, 1000)) << QPoint(100, 1000);

    QTest::newRow("top panel, nothing saved") << top_panel << Saved() << QPoint(1500, 30);
    QTest::newRow("top panel covers the strip")
        << top_panel << Saved(QPoint(200, 10)) << QPoint(1500, 30);
    QTest::newRow("top panel, strip just below it")
        << top_panel << Saved(QPoint(200, 30)) << QPoint(200, 30);

    QTest::newRow("second screen") << two << Saved(QPoint(2500, 300)) << QPoint(2500, 300);
    QTest::newRow("across both screens") << two << Saved(QPoint(1800, 10)) << QPoint(1800, 10);
    QTest::newRow("second screen gone") << full_hd << Saved(QPoint(2500, 300)) << QPoint(1500, 0);
    QTest::newRow("beyond the second screen") << two << Saved(QPoint(3500, 100)) << QPoint(2780, 0);
    QTest::newRow("below the shorter second screen")
        << two << Saved(QPoint(2000, 1050)) << QPoint(2780, 0);
    QTest::newRow("left of the primary, nearest it")
        << two << Saved(QPoint(-500, 500)) << QPoint(1500, 0);
    QTest::newRow("screen left of the primary")
        << left_second << Saved(QPoint(-1000, 200)) << QPoint(-1000, 200);
    QTest::newRow("off the left screen's left edge")
        << left_second << Saved(QPoint(-1300, 200)) << QPoint(-420, 0);

    // A screen narrower than the window (Qt's minimal platform has 240x320).
    const Areas narrow{QRect(0, 0, 240, 320)};
    QTest::newRow("narrow screen, nothing saved") << narrow << Saved() << QPoint(0, 0);
    QTest::newRow("narrow screen, at its left edge")
        << narrow << Saved(QPoint(0, 50)) << QPoint(0, 50);
    QTest::newRow("narrow screen, strip cut") << narrow << Saved(QPoint(100, 50)) << QPoint(0, 0);

    // Without any screen nothing can be checked; the origin when nothing saved.
    QTest::newRow("no screen, nothing saved") << Areas() << Saved() << QPoint(0, 0);
    QTest::newRow("no screen, saved") << Areas() << Saved(QPoint(5, 6)) << QPoint(5, 6);
}

void TestWindowPosition::start() {
    QFETCH(Areas, areas);
    QFETCH(Saved, saved);
    QFETCH(QPoint, expected);
    const QRect preferred = areas.isEmpty() ? QRect() : areas.first();
    QCOMPARE(start_position(saved, QSize(270, 22), areas, preferred, 270), expected);
}

QTEST_GUILESS_MAIN(TestWindowPosition)
#include "tst_window_position.moc"
