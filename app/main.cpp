/*
 * Starts the application, shows the main window and runs the event loop until it ends.
 * QApplication comes first because pixmaps, the application folder and the screen all depend on
 * it.
 */
#include "app/mainwindow.h"
#include "app/productinfo.h"
#include "app/windowgeometry.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductInfo::applicationName);
    QApplication::setApplicationVersion(ProductInfo::applicationVersion);
    QApplication::setOrganizationName(ProductInfo::organizationName);

    const QPixmap iconImage(QDir(QApplication::applicationDirPath()).filePath("assets/Quor_MD_icon.png"));
    const QIcon icon = iconImage.isNull() ? QIcon() : QIcon(iconImage);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    // Declared after app, so it is destroyed first and its destructor can still stop child
    // processes while the application object exists.
    MainWindow window;
    if (!icon.isNull())
        window.setWindowIcon(icon);
    window.resize(initialWindowSize(QApplication::primaryScreen()));
    window.show();
    return app.exec();
}
