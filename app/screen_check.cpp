/*
 * Treats a null primary screen from Qt as having nowhere to draw, and names the platform plugin in
 * the message on standard error.
 */
#include "screen_check.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

bool screen_available() {
    if (QGuiApplication::primaryScreen() != nullptr) {
        return true;
    }
    std::fprintf(stderr,
                 "tarvelin: nenhuma tela disponível na plataforma gráfica \"%s\"; o calendário "
                 "não tem onde ser mostrado.\n",
                 qPrintable(QGuiApplication::platformName()));
    return false;
}
