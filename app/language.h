#pragma once

class QCoreApplication;

// Selects the C library's Brazilian Portuguese locale, under its Unix name or
// else its Windows name. What the windows show does not depend on it; it only
// keeps the C library's own texts in the user's language where it can.
void select_c_locale();

// Loads Qt's own Brazilian Portuguese texts (the standard buttons, the text
// entry's context menu, Qt's error messages) from the translations folder
// Qt reports. Returns false when they are not installed there.
bool install_qt_translations(QCoreApplication& app);
