// The floor for a month step: a bare Qt window with a label whose text a
// button changes (the next month's name), in the month header's font.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_label"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setFixedSize(270, 310);
    auto* step = new QPushButton(QStringLiteral(">"), &window);
    step->setGeometry(230, 30, 30, 30);
    auto* label = new QLabel(QStringLiteral("Janeiro 2026"), &window);
    label->setFont(QFont(QStringLiteral("Arial"), 14, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(40, 30, 180, 30);
    int month = 0;
    static const char* const names[] = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                        "Maio",     "Junho",     "Julho",    "Agosto",
                                        "Setembro", "Outubro",   "Novembro", "Dezembro"};
    QObject::connect(step, &QPushButton::clicked, label, [label, &month] {
        month = (month + 1) % 12;
        label->setText(QString::fromUtf8(names[month]) + QStringLiteral(" 2026"));
    });
    window.show();
    return QApplication::exec();
}
