#pragma once

#include "appointment_book.h"
#include "clock.h"
#include "data_file.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class AlertBox;
class ClickLabel;
class MonthView;
class QTimer;
class QWidget;

// The calendar's main object: owns the main window's behaviour and all of the
// program's state. Created once by the program entry with the fresh main window.
class Tarvelin final : public QObject {
    Q_OBJECT
public:
    static constexpr int start_width = 270;
    static constexpr int toggled_width = 260;
    static constexpr int margin = 10;
    static constexpr int check_period_ms = 30000;

    // Start-up is complete when this returns, first reminder check included.
    // `clock` and `alerts` must outlive the object.
    // `early`, when given, is a load of the data file already under way.
    Tarvelin(QWidget* root, const Clock& clock, AlertBox& alerts, EarlyLoad early = {});
    ~Tarvelin() override;

    // True when the data file could not be used safely; the program must end
    // without touching it.
    [[nodiscard]] bool start_failed() const { return _start_failed; }

    // Main window behaviour.
    void fechar_programa();
    void toggle_minimize(ClickLabel* btn);
    void make_draggable();

    // Data file. `salvar_tudo` reports a failure to the user and returns false.
    [[nodiscard]] std::optional<LoadResult> carregar_tudo();
    bool salvar_tudo();

    // Month view.
    void setup_ui();
    void prev_month();
    void next_month();

    // Day window.
    void open_day_window(int day);
    void center_window(QWidget* win, int width, int height);

    // Reminders.
    void verificar_alarmes();
    void disparar_alerta_visual(const QString& desc, const QString& h, const QString& m);

    // State.
    QPointer<QWidget> root;
    bool is_minimized = false;
    int full_height = 310;
    int min_height = 22;
    LocalTime today{};
    QString filename = QStringLiteral("tarvelin.json");
    int current_year = 0;
    int current_month = 0;
    LoadResult dados_completos;
    AppointmentBook appointments;
    QPointer<ClickLabel> min_btn;
    int _offsetx = 0;
    int _offsety = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_content();
    // The position a save writes: where the window really is, or, where the
    // platform cannot tell, the last one known (at first the loaded one).
    [[nodiscard]] QPoint position_to_save();

    const Clock& _clock;
    AlertBox& _alerts;
    QPointer<MonthView> _content;
    QPointer<QTimer> _reminder_timer;
    EarlyLoad _early;
    bool _start_failed = false;
    QPoint _known_position;
};
