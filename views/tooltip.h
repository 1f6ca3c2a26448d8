#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// A small pale-yellow tip that opens at once beside a widget while the pointer
// is over it, and closes as soon as the pointer leaves. Unlike QToolTip there
// is no delay and no timeout, and the tip stays put while the pointer moves.
//
// The tooltip is a child of its widget: the caller keeps no handle on it, and
// it goes, with any open tip window, when the widget goes.
class ToolTip final : public QObject {
    Q_OBJECT
public:
    // Where the tip window's top-left corner lies from the widget's.
    static constexpr int offset_x = 25;
    static constexpr int offset_y = 20;
    // A long text wraps at about this many characters, or at the screen's
    // edge less this margin, whichever comes first.
    static constexpr int wrap_chars = 80;
    static constexpr int screen_margin = 8;

    ToolTip(QWidget* widget, const QString& text);
    ~ToolTip() override;

    void show_tip();
    void hide_tip();

    [[nodiscard]] const QString& text() const { return _text; }
    // For the next time the tip opens; an empty text opens none.
    void set_text(const QString& text) { _text = text; }
    [[nodiscard]] QWidget* tip_window() const { return _tip_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _widget;
    QString _text;
    QPointer<QWidget> _tip_window;
};
