/*
 * Checks when the hover tip opens and closes, where it stands, how it looks and who owns it. Each
 * test attaches a `ToolTip` to one label in a shown host window and drives it with synthetic enter
 * and leave events. These are delivered synchronously, so the tip's state is tested right after
 * each call, with no hover delay. Tips are looked up as children of the label, which also shows
 * that no closed tip is left behind.
 */
#include "tooltip.h"

#include <QLabel>
#include <QScreen>
#include <QtTest>

// The hover tip on a label of a shown window, with the pointer's entering and
// leaving sent as events. Stacking above other windows needs a window manager
// and is tested under Xvfb.
class TestToolTip final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void enter_leave_enter();
    void second_enter_opens_no_second_tip();
    void empty_text_never_opens();
    void look();
    void line_length();
    void long_text_wraps_within_the_screen();
    void tip_goes_with_its_widget();
    void hiding_the_widget_closes_the_tip();

private:
    // The tip is a window of its own but still a child of the label, so searching the label finds
    // each tip belonging to it.
    [[nodiscard]] QList<QWidget*> tips() const {
        return _label->findChildren<QWidget*>(QStringLiteral("tip_window"));
    }
    void enter() const;
    void leave() const;

    QWidget* _host = nullptr;
    // Guarded because one test deletes the label itself; the pointer then reads null instead of
    // dangling.
    QPointer<QLabel> _label;
};

// Waits until the host is on screen, since the tests compare global positions and visibility.
void TestToolTip::init() {
    _host = new QWidget;
    _host->setGeometry(200, 150, 300, 200);
    _label = new QLabel(QStringLiteral("09:00 Consulta"), _host);
    _label->setGeometry(30, 40, 200, 20);
    _host->show();
    QVERIFY(QTest::qWaitForWindowExposed(_host));
}

// Deleting the host also deletes the label with its tooltip and any open tip, so tests never
// delete those for tidiness.
void TestToolTip::cleanup() {
    delete _host;
    _host = nullptr;
}

void TestToolTip::enter() const {
    // The three points are the local, window and global positions. The tip's expected place is
    // reckoned from the label's corner, not from this pointer position.
    QEnterEvent event(QPointF(150, 12), QPointF(150, 12), _label->mapToGlobal(QPointF(150, 12)));
    QApplication::sendEvent(_label, &event);
}

void TestToolTip::leave() const {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(_label, &event);
}

void TestToolTip::enter_leave_enter() {
    auto* tooltip = new ToolTip(_label, QStringLiteral("Consulta com a doutora Ana"));
    QVERIFY(tips().isEmpty());
    // The tip belongs 25 px right of and 20 px below the label's top left corner. The label is 20
    // px high, so the tip starts just under it: a label at (230, 190) puts it at (255, 210).
    const QPoint expected = _label->mapToGlobal(QPoint(0, 0)) + QPoint(25, 20);

    enter();
    QPointer<QWidget> first = tooltip->tip_window();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->pos(), expected);
    QCOMPARE(tips().size(), 1);

    leave();
    // The guarded pointer is null straight after the leave, so the tip must be deleted at once and
    // not merely hidden or queued for deletion.
    QVERIFY(first.isNull());
    QVERIFY(tooltip->tip_window() == nullptr);
    QVERIFY(tips().isEmpty());

    enter();
    QVERIFY(tooltip->tip_window() && tooltip->tip_window()->isVisible());
    QCOMPARE(tooltip->tip_window()->pos(), expected);
    QCOMPARE(tips().size(), 1);

    // A leave with no tip open changes nothing.
    leave();
    leave();
    QVERIFY(tips().isEmpty());
}

void TestToolTip::second_enter_opens_no_second_tip() {
    auto* tooltip = new ToolTip(_label, QStringLiteral("Consulta com a doutora Ana"));
    enter();
    QWidget* first = tooltip->tip_window();
    enter();
    // The open tip must be kept, not replaced: both the pointer and the count are compared.
    QCOMPARE(tooltip->tip_window(), first);
    QCOMPARE(tips().size(), 1);
}

void TestToolTip::empty_text_never_opens() {
    auto* tooltip = new ToolTip(_label, QString());
    enter();
    // Calls the opening method directly as well, so the refusal of an empty text holds without the
    // enter event.
    tooltip->show_tip();
    QVERIFY(tooltip->tip_window() == nullptr);
    QVERIFY(tips().isEmpty());
}

void TestToolTip::look() {
    // Holds markup and an ampersand, so the tip must show appointment text literally, as plain
    // text, and not interpret it.
    const QString text = QStringLiteral("Reunião <b>anual</b> & revisão");
    auto* tooltip = new ToolTip(_label, text);
    enter();
    QWidget* tip = tooltip->tip_window();
    QVERIFY(tip->isWindow());
    QCOMPARE(tip->windowType(), Qt::ToolTip);
    QVERIFY(tip->windowFlags() & Qt::WindowStaysOnTopHint);

    auto* label = tip->findChild<QLabel*>(QStringLiteral("tip_label"));
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->wordWrap());
    QCOMPARE(label->font().family(), QStringLiteral("Arial"));
    QCOMPARE(label->font().pointSize(), 8);
    QVERIFY(!label->font().bold());
    // The window is exactly the label.
    QCOMPARE(label->geometry(), QRect(QPoint(0, 0), tip->size()));

    const QImage image = tip->grab().toImage();
    // The border is 1 px wide, so the corner pixels are black and (1, 1) already has the
    // background colour.
    const QColor black(Qt::black);
    const QColor pale(0xFF, 0xFF, 0xE1);
    QCOMPARE(image.pixelColor(0, 0), black);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), black);
    // Inside the border: 2 px of padding at the top, 5 px at the left.
    QCOMPARE(image.pixelColor(1, 1), pale);
    QCOMPARE(image.pixelColor(3, 2), pale);
    // Column 0 is border and columns 1 to 5 are padding, so x = 5 is the last before the text. On
    // the right, width - 1 is border and width - 6 is the innermost padding column.
    QCOMPARE(image.pixelColor(5, image.height() / 2), pale);
    QCOMPARE(image.pixelColor(image.width() - 6, image.height() / 2), pale);
}

// Takes the height of a one-word tip as the measure of one line, then expects a six-word text to
// have the same height.
void TestToolTip::line_length() {
    auto* short_tip = new ToolTip(_label, QStringLiteral("Curto"));
    enter();
    const int one_line = short_tip->tip_window()->height();
    leave();
    // Removed before the next tooltip is attached, as both would otherwise react to the same enter
    // event.
    delete short_tip;

    // Six words fit on one line: the tip is as wide as they are, at its place.
    const QString fits = QStringLiteral("Reunião com a equipe de vendas");
    auto* tooltip = new ToolTip(_label, fits);
    enter();
    QWidget* tip = tooltip->tip_window();
    QCOMPARE(tip->height(), one_line);
    // Equal height alone would also hold for a text cut off at the side, so the width has to cover
    // the whole line.
    QVERIFY(tip->width() >=
            QFontMetrics(tip->findChild<QLabel*>()->font()).horizontalAdvance(fits));
    QCOMPARE(tip->pos(), _label->mapToGlobal(QPoint(25, 20)));
}

void TestToolTip::long_text_wraps_within_the_screen() {
    QString text;
    for (int i = 0; i < 60; ++i) {
        text += QStringLiteral("palavra%1 ").arg(i);
    }
    text = text.trimmed();
    // The label near the right edge of the screen, where a wide tip would run off.
    const QRect room = _host->screen()->availableGeometry();
    // Leaves too little width for the text on one line. On a screen 800 px wide, right is 799, the
    // host goes to x = 489, the label to 519 and the tip would start at 544, with 256 px left.
    _host->move(room.right() - _host->width() - 10, room.top() + 50);
    // Lets pending events run, so the move is processed before the tip's position is worked out.
    QTest::qWait(0);
    auto* tooltip = new ToolTip(_label, text);
    enter();
    QWidget* tip = tooltip->tip_window();
    auto* label = tip->findChild<QLabel*>();
    QCOMPARE(label->text(), text);
    QVERIFY(label->wordWrap());
    // At least three text lines high, so the text really wraps instead of only having wrapping
    // switched on.
    QVERIFY2(tip->height() >= 3 * QFontMetrics(label->font()).height(),
             qPrintable(QString::number(tip->height())));
    // The whole tip has to lie inside the available area, not just its corner; on failure the
    // message gives its position and size.
    const QRect shown(tip->pos(), tip->size());
    QVERIFY2(room.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(shown.x())
                                                  .arg(shown.y())
                                                  .arg(shown.width())
                                                  .arg(shown.height())));
}

// Deleting the label must take both the open tip and the `ToolTip` object with it, at once, so no
// window stays on screen without its owner.
void TestToolTip::tip_goes_with_its_widget() {
    QPointer<ToolTip> tooltip = new ToolTip(_label, QStringLiteral("Consulta"));
    enter();
    QPointer<QWidget> tip = tooltip->tip_window();
    QVERIFY(tip);
    delete _label;
    QVERIFY(tip.isNull());
    QVERIFY(tooltip.isNull());
}

void TestToolTip::hiding_the_widget_closes_the_tip() {
    auto* tooltip = new ToolTip(_label, QStringLiteral("Consulta"));
    enter();
    QPointer<QWidget> tip = tooltip->tip_window();
    // Hidden with its parent, as a row is when the list is rebuilt.
    _label->parentWidget()->hide();
    // No leave event was sent: hiding alone must close the tip. The enter after showing the host
    // again proves that the tooltip did not remain in its open state.
    QVERIFY(tip.isNull());
    _host->show();
    enter();
    QVERIFY(tooltip->tip_window() && tooltip->tip_window()->isVisible());
}

QTEST_MAIN(TestToolTip)
#include "tst_tooltip.moc"
