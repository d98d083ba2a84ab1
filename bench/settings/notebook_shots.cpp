// Builds the preferences notebook on a fresh profile and saves a picture of each page as
// <folder>/page-<n>.png, so that the layout can be checked by eye.

#include "settings/notebook.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(folder);
    // A fresh profile, so the pages show their first-run values.
    const QString config = folder + QStringLiteral("/config");
    QDir(config).removeRecursively();
    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);

    PreferencesNotebook notebook;
    notebook.placeWindow();
    notebook.show();
    for (int page = 0; page < notebook.notebook()->count(); ++page) {
        notebook.notebook()->setCurrentIndex(page);
        QApplication::processEvents();
        const QString path = QStringLiteral("%1/page-%2.png").arg(folder).arg(page + 1);
        if (!notebook.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s %s\n", qPrintable(path), qPrintable(notebook.notebook()->tabText(page)));
    }
    return 0;
}
