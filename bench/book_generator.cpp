/*
 * Builds a book from plain arithmetic: one counter running across all days picks each entry's
 * text, minutes and flags, so equal arguments give the same choices.
 */
#include "book_generator.h"

#include "appointment.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace {

constexpr std::array<const char*, 12> descriptions = {
    "Reunião com a equipe de vendas sobre o orçamento do próximo trimestre",
    "Consulta no dentista",
    "Buscar as crianças na escola",
    "Ligar para a Dona Conceição sobre o aluguel do apartamento",
    "Aula de inglês",
    "Pagar a conta de luz e a fatura do cartão",
    "Almoço com o João no restaurante da esquina",
    "Entregar o relatório mensal à diretoria",
    "Academia",
    "Levar o carro à revisão dos 30.000 km na concessionária",
    "Aniversário da Márcia: comprar presente",
    "Reunião de condomínio",
};

} // namespace

AppointmentBook generate_book(int days, int per_day) {
    using namespace std::chrono;
    AppointmentBook book;
    const sys_days first = sys_days(year(2022) / January / 1);
    int n = 0;
    for (int d = 0; d < days; ++d) {
        const year_month_day date(first + std::chrono::days(d));
        Json entries = Json::array();
        for (int i = 0; i < per_day; ++i, ++n) {
            // Hours spread from 7 to at most 19: with per_day 4 they are 7, 10, 13 and 16. Minutes
            // step by five with n, so entry 13 gets minute 5 and the second description.
            Appointment entry = new_appointment(
                7 + (i * 13 / std::max(per_day, 1)) % 17, (n % 12) * 5,
                QString::fromUtf8(descriptions[std::size_t(n) % descriptions.size()]));
            // Both flags must be set before the move below empties entry.
            AppointmentRef fields(entry);
            fields.set_done(n % 3 == 0);
            fields.set_alerted(n % 2 == 0);
            entries.push_back(std::move(entry));
        }
        // With per_day 0 the day is still set, with an empty array.
        book.set(DayKey(date), std::move(entries));
    }
    return book;
}
