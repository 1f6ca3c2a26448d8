// The exchange plugin linked in: the calendars the tests make find it without
// loading the module.
#include <QtPlugin>

Q_IMPORT_PLUGIN(TarvelinExchange)
