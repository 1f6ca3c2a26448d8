// The floor for opening the day window: a bare Qt window whose one button
// opens a new top-level window of the day window's size and kinds of
// controls (three rows, each a colour emoji, a label and a button; two
// drop-down lists; an entry; a button), built anew at each press and deleted
// on close, as the day window is. Escape closes it.
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class BareDialog final : public QWidget {
public:
    explicit BareDialog(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("bare_dialog"));
        setFixedSize(380, 480);
        setFont(QFont(QStringLiteral("Arial"), 10));
        auto* layout = new QVBoxLayout(this);
        for (int i = 0; i < 3; ++i) {
            auto* row = new QHBoxLayout;
            row->addWidget(new QPushButton(QStringLiteral("✅"), this));
            row->addWidget(new QLabel(QStringLiteral("09:00 Consulta no dentista"), this), 1);
            row->addWidget(new QPushButton(QStringLiteral("✕"), this));
            layout->addLayout(row);
        }
        layout->addStretch(1);
        auto* time = new QHBoxLayout;
        for (int count : {24, 12}) {
            auto* list = new QComboBox(this);
            for (int i = 0; i < count; ++i) {
                list->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
            }
            time->addWidget(list);
        }
        time->addStretch(1);
        layout->addLayout(time);
        auto* entry = new QLineEdit(this);
        layout->addWidget(entry);
        layout->addWidget(new QPushButton(QStringLiteral("Incluir compromisso"), this));
        entry->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_dialog_opener"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setFixedSize(270, 310);
    auto* open = new QPushButton(QStringLiteral("15"), &window);
    open->setGeometry(100, 100, 60, 40);
    QObject::connect(open, &QPushButton::clicked, &window, [&window] {
        auto* dialog = new BareDialog(&window);
        dialog->show();
    });
    window.show();
    return QApplication::exec();
}
