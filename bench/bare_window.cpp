// The floor for start-up time and memory: a bare Qt Widgets window of the
// main window's size and kind, with a grid of 42 buttons and nothing else.
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_window"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setFixedSize(270, 310);
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < 42; ++i) {
        grid->addWidget(new QPushButton(QString::number(i % 31 + 1), &window), i / 7, i % 7);
    }
    window.show();
    return QApplication::exec();
}
