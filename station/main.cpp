#include "StationConfig.h"
#include "StationFonts.h"
#include "TForm_tavek.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The task bar's name for the program; the window keeps its own caption.
    QApplication::setApplicationName(QStringLiteral("KV-D90 upgrade v1.0"));
    installFontSubstitutes();

    TForm_tavek Form_tavek{StationConfig{}};
    Form_tavek.show();
    return app.exec();
}
