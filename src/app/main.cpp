#include "widgets/application.h"

#include "config/settings.h"

#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    Application app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(APP_TITLE);
    auto* label = new QLabel(APP_TITLE, &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(960, 640);
    window.show();
    return app.exec();
}
