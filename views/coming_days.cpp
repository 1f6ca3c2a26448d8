/*
 * Builds a dialog with a row for each appointment of the coming days and reports the day of the
 * row picked. The constructor reads the book once: preview_entries() words and orders each day's
 * entries, and every such row carries its QDate. choose() needs only that date, not the book.
 * Entries that began before today and still go on are not gathered here.
 */
#include "coming_days.h"

#include "day_preview.h"
#include "palette.h"

#include <QDate>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

constexpr int date_role = Qt::UserRole;

// `offset` counts days from today. From 2 on, "seg." on 18 March becomes "Seg 18/3".
QString day_heading(const QDate& date, int offset) {
    static const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    if (offset == 0) {
        return QStringLiteral("Hoje");
    }
    if (offset == 1) {
        return QStringLiteral("Amanhã");
    }
    // "seg.", "sex.": without the dot, as a calendar writes it.
    QString name = portuguese.standaloneDayName(date.dayOfWeek(), QLocale::ShortFormat);
    name.remove(QLatin1Char('.'));
    return name.left(1).toUpper() + name.mid(1) +
           QStringLiteral(" %1/%2").arg(date.day()).arg(date.month());
}

} // namespace

ComingDays::ComingDays(const AppointmentBook& book, std::chrono::year_month_day today,
                       int now_minutes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("coming_days"));
    setWindowTitle(QStringLiteral("Próximos dias"));
    setAccessibleName(QStringLiteral("Próximos dias"));
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("coming_days_list"));
    _list->setAccessibleName(QStringLiteral("Compromissos dos próximos %1 dias").arg(days_shown));
    _list->setFont(arial(10));

    const QDate first(int(today.year()), int(unsigned(today.month())), int(unsigned(today.day())));
    for (int offset = 0; offset < days_shown; ++offset) {
        const QDate date = first.addDays(offset);
        const std::vector<PreviewEntry> entries =
            preview_entries(book.find(DayKey(date.year(), date.month(), date.day())));
        for (const PreviewEntry& entry : entries) {
            // All-day entries have order -1 and would otherwise count as late. An untimed one has
            // 1440, past any minute of the day. 08:05 is 485: late from 08:06 (486), not at 08:05
            // itself.
            const bool late =
                offset == 0 && !entry.done && !entry.all_day && entry.order < now_minutes;
            QString text = day_heading(date, offset) + QStringLiteral(" — ") + entry.text;
            if (late) {
                text += QStringLiteral(" (atrasado)");
            }
            auto* item = new QListWidgetItem(text, _list);
            item->setData(date_role, date);
            if (late) {
                item->setForeground(tarvelin_palette::today_text);
            }
        }
    }
    if (_list->count() == 0) {
        auto* none = new QListWidgetItem(
            QStringLiteral("Nada nos próximos %1 dias.").arg(days_shown), _list);
        // Not selectable, and without a date, which is how choose() tells it from an appointment.
        none->setFlags(Qt::ItemIsEnabled);
    } else {
        _list->setCurrentRow(0);
    }
    connect(_list, &QListWidget::itemActivated, this, &ComingDays::choose);
    connect(_list, &QListWidget::itemClicked, this, &ComingDays::choose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(_list);
    resize(360, 260);
}

// The date is copied out of the item first; the dialog is then closed before the signal is
// emitted, so receivers run with it already hidden.
void ComingDays::choose(QListWidgetItem* item) {
    const QDate date = item->data(date_role).toDate();
    if (!date.isValid()) {
        return;
    }
    accept();
    Q_EMIT day_chosen(date.year(), date.month(), date.day());
}
