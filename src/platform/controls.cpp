/*
 * Gives toolkit widgets a resource id and builds colours, fonts, bitmaps and icons from the
 * resource tables. The id is stored as a dynamic property and copied into the object name, so a
 * lookup first narrows the widgets by name and then checks the property. LoadBitmap prefers the
 * icon theme (its search paths and name set up once per process) and falls back to the program's
 * own drawing; ToolBarIcon and LoadIcon build their icons from it.
 */
#include "platform/controls.h"

#include "support/string_helpers.h"

#include "platform/geometry.h"
#include "platform/pictograms.h"
#include "resources/resources.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRadioButton>
#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {
// The dynamic property that holds the id; ControlId reads only this, never the object name.
constexpr const char* kIdProperty = "vivadeziId";
}

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(kIdProperty, id);
    // Mirrored into the object name only so FindControlWidget can let findChildren filter by name.
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

int ControlId(const QWidget* widget) {
    const QVariant id = widget ? widget->property(kIdProperty) : QVariant();
    // A null widget or a widget without the property both give 0, so an id of 0 cannot be told
    // from no id.
    return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControlWidget(const QWidget* root, int id) {
    if (!root) {
        return nullptr;
    }
    // findChildren searches only descendants, so the root itself is checked first.
    if (ControlId(root) == id) {
        return const_cast<QWidget*>(root);
    }
    const QString name = QStringLiteral("id%1").arg(id);
    // Another widget could carry the same object name without the property, so each match is
    // checked again by its id.
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (ControlId(child) == id) {
            return child;
        }
    }
    return nullptr;
}

QString MnemonicText(const std::string& label) {
    return QString::fromStdString(ConvertMnemonics(label));
}

void SetRadioChecked(QRadioButton* radio, bool checked) {
    if (radio->isChecked() == checked) {
        return;
    }
    // A checked radio of an auto-exclusive group ignores setChecked(false); exclusiveness is
    // switched off for the one change and then restored.
    const bool exclusive = radio->autoExclusive();
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setAutoExclusive(exclusive);
}

NumericSpinButton::NumericSpinButton(int minimum, int maximum, int digits, QWidget* parent)
    : QSpinBox(parent) {
    setRange(minimum, maximum);
    lineEdit()->setMaxLength(digits);
    SetBackgroundColor(lineEdit(), Qt::white);
    // As wide as its largest value, not as its cell.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {

struct NamedColor {
    const char* name;
    int r, g, b;
};

// The order of the entries gives the indices (kPaleGray is the last, 15).
constexpr NamedColor kColors[kColorCount] = {
    {"White", 255, 255, 255},     {"Blue", 0, 0, 255},        {"Red", 255, 0, 0},
    {"Pink", 255, 0, 255},        {"Green", 0, 255, 0},       {"Cyan", 0, 255, 255},
    {"Yellow", 255, 255, 0},      {"Black", 0, 0, 0},         {"Dark Gray", 128, 128, 128},
    {"Dark Blue", 0, 0, 128},     {"Dark Red", 128, 0, 0},    {"Dark Pink", 128, 0, 128},
    {"Dark Green", 0, 128, 0},    {"Dark Cyan", 0, 128, 128}, {"Brown", 128, 128, 0},
    {"Pale Gray", 192, 192, 192},
};

} // namespace

QColor IndexedColor(int index) {
    // An index outside 0..15 gives an invalid QColor, and IndexedColorName gives "".
    if (index < 0 || index >= kColorCount) {
        return QColor();
    }
    return QColor(kColors[index].r, kColors[index].g, kColors[index].b);
}

const char* IndexedColorName(int index) {
    return index >= 0 && index < kColorCount ? kColors[index].name : "";
}

void SetBackgroundColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Window covers the widget's own background and Base covers input fields such as the spin
    // button's line edit; autoFillBackground makes the widget paint the Window colour.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QString FontFamilyFor(const QString& face) {
    if (face.compare(QLatin1String("Helv"), Qt::CaseInsensitive) == 0 ||
        face.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("sans-serif");
    }
    if (face.compare(QLatin1String("Courier"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("monospace");
    }
    return face;
}

QFont MakeFont(const QString& face, int pointSize) {
    QFont font(FontFamilyFor(face));
    font.setPointSize(pointSize);
    // The mapped names are generic families, so a style hint also lets the font matcher pick a
    // suitable face.
    if (font.family() == QLatin1String("monospace")) {
        font.setStyleHint(QFont::Monospace);
    } else if (font.family() == QLatin1String("sans-serif")) {
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}

namespace {

// Without a desktop session (a bare X server, the offscreen platform) the toolkit knows no icon
// theme beyond "hicolor", which holds almost no action icons, and may not even look where the
// system keeps its themes. Then a full theme installed on the system stands in; a desktop's own
// theme is kept.
void PrepareIconTheme() {
    // The lambda runs once, on the first call; its result only serves to run it once.
    static const bool prepared = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons)) {
                paths << icons;
            }
        }
        QIcon::setThemeSearchPaths(paths);
        const QString desktopTheme = QIcon::themeName();
        // A desktop's own theme is kept unless it is empty or only "hicolor".
        if (!desktopTheme.isEmpty() && desktopTheme != QLatin1String("hicolor")) {
            return true;
        }
        // Adwaita is tried before breeze; the first one with an index.theme in any search path
        // wins, and if neither is found the theme name is left alone.
        for (const char* candidate : {"Adwaita", "breeze"}) {
            for (const QString& path : paths) {
                if (QFileInfo::exists(path + QLatin1Char('/') + QLatin1String(candidate) +
                                      QStringLiteral("/index.theme"))) {
                    QIcon::setThemeName(QLatin1String(candidate));
                    return true;
                }
            }
        }
        return true;
    }();
    (void)prepared;
}

} // namespace

QPixmap LoadBitmap(int id, int size) {
    const resources::BitmapEntry* entry = resources::FindBitmap(id);
    if (!entry) {
        return QPixmap();
    }
    PrepareIconTheme();
    // A theme icon that the theme lacks, or that yields a null pixmap, falls back to the drawn
    // picture.
    if (entry->themeName && QIcon::hasThemeIcon(QLatin1String(entry->themeName))) {
        QPixmap themed = QIcon::fromTheme(QLatin1String(entry->themeName)).pixmap(size, size);
        if (!themed.isNull()) {
            if (entry->badge) {
                QPainter painter(&themed);
                DrawUnreadMark(painter, size);
            }
            return themed;
        }
    }
    return DrawnBitmap(id, size);
}

QPixmap DrawnBitmap(int id, int size) {
    const resources::BitmapEntry* entry = resources::FindBitmap(id);
    if (!entry) {
        return QPixmap();
    }
    QPixmap pixmap(size, size);
    // Transparent first, so whatever the pictogram leaves unpainted stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawPictogram(painter, *entry, size);
    return pixmap;
}

QPixmap DisabledBitmap(const QPixmap& picture) {
    // ARGB32 lets each scan line be read as QRgb values with unpremultiplied alpha.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A light grey of the pixel's brightness, at a third of its opacity.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 3);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon ToolBarIcon(int id, int size) {
    const QPixmap picture = LoadBitmap(id, size);
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    // The disabled pixmap is given explicitly, so the style does not derive its own.
    icon.addPixmap(DisabledBitmap(picture), QIcon::Disabled);
    return icon;
}

QIcon LoadIcon(int id) {
    QIcon icon;
    // Sizes that give a null pixmap are skipped, so an unknown id gives an empty icon.
    for (int size : {16, 20, 32, 40}) {
        const QPixmap pixmap = LoadBitmap(id, size);
        if (!pixmap.isNull()) {
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

QString ResourceString(int id) {
    return QString::fromStdString(resources::StringText(id));
}

} // namespace platform
