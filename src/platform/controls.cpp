#include "platform/controls.h"

#include "support/string_helpers.h"

#include "platform/geometry.h"
#include "resources/resources.h"

#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRadioButton>

#include <algorithm>

namespace platform {

namespace {
constexpr const char* kIdProperty = "vivadeziId";
}

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(kIdProperty, id);
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

int ControlId(const QWidget* widget) {
    const QVariant id = widget ? widget->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControlWidget(const QWidget* root, int id) {
    if (!root) {
        return nullptr;
    }
    if (ControlId(root) == id) {
        return const_cast<QWidget*>(root);
    }
    const QString name = QStringLiteral("id%1").arg(id);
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
    if (font.family() == QLatin1String("monospace")) {
        font.setStyleHint(QFont::Monospace);
    } else if (font.family() == QLatin1String("sans-serif")) {
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}

namespace {

// An envelope in `box`: the body, and the flap closed (a V into the body) or open (a triangle
// standing above the body).
void DrawEnvelope(QPainter& painter, const QRectF& box, const QColor& color, bool open) {
    const QColor edge = color.darker(150);
    painter.setPen(QPen(edge, std::max(1.0, box.width() / 14)));
    if (open) {
        const QRectF body(box.left(), box.top() + box.height() * 0.35, box.width(),
                          box.height() * 0.65);
        const QPointF flap[] = {body.topLeft(), QPointF(body.center().x(), box.top()),
                                body.topRight()};
        painter.setBrush(color.lighter(150));
        painter.drawPolygon(flap, 3);
        painter.setBrush(color.lighter(125));
        painter.drawRect(body);
        painter.drawLine(body.topLeft(), QPointF(body.center().x(), body.center().y()));
        painter.drawLine(body.topRight(), QPointF(body.center().x(), body.center().y()));
    } else {
        const QRectF body(box.left(), box.top() + box.height() * 0.2, box.width(),
                          box.height() * 0.65);
        painter.setBrush(color);
        painter.drawRect(body);
        painter.setPen(QPen(Qt::white, std::max(1.0, box.width() / 12)));
        painter.drawLine(body.topLeft() + QPointF(1, 1),
                         QPointF(body.center().x(), body.top() + body.height() * 0.6));
        painter.drawLine(body.topRight() + QPointF(-1, 1),
                         QPointF(body.center().x(), body.top() + body.height() * 0.6));
    }
}

void DrawFolder(QPainter& painter, double s, const QColor& color, bool open) {
    const double pen = std::max(1.0, s / 14);
    painter.setPen(QPen(color.darker(150), pen));
    painter.setBrush(color.darker(115));
    // The tab, then the back of the folder.
    painter.drawRoundedRect(QRectF(s * 0.06, s * 0.14, s * 0.4, s * 0.2), s / 16, s / 16);
    painter.drawRoundedRect(QRectF(s * 0.06, s * 0.24, s * 0.88, s * 0.64), s / 12, s / 12);
    painter.setBrush(open ? color.lighter(125) : color);
    if (open) {
        // The front leans forward.
        const QPointF front[] = {QPointF(s * 0.2, s * 0.42), QPointF(s * 0.98, s * 0.42),
                                 QPointF(s * 0.82, s * 0.88), QPointF(s * 0.04, s * 0.88)};
        painter.drawPolygon(front, 4);
    } else {
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.34, s * 0.88, s * 0.54), s / 12, s / 12);
    }
}

void DrawPictogram(QPainter& painter, const resources::BitmapEntry& entry, int size) {
    const QColor color(QRgb(entry.rgb));
    const double s = size;
    switch (entry.pictogram) {
    case resources::Pictogram::Envelope:
    case resources::Pictogram::OpenEnvelope:
        DrawEnvelope(painter, QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.8), color,
                     entry.pictogram == resources::Pictogram::OpenEnvelope);
        break;
    case resources::Pictogram::Stack:
        // Two envelopes: the one behind higher and to the right.
        DrawEnvelope(painter, QRectF(s * 0.3, s * 0.02, s * 0.66, s * 0.62), color.lighter(130),
                     false);
        DrawEnvelope(painter, QRectF(s * 0.04, s * 0.34, s * 0.66, s * 0.62), color, false);
        break;
    case resources::Pictogram::Folder:
    case resources::Pictogram::OpenFolder:
        DrawFolder(painter, s, color, entry.pictogram == resources::Pictogram::OpenFolder);
        break;
    case resources::Pictogram::None:
        break;
    }
}

// The unread mark: a bright dot in the upper right corner.
void DrawBadge(QPainter& painter, int size) {
    const double s = size;
    painter.setPen(QPen(Qt::white, std::max(1.0, s / 16)));
    painter.setBrush(QColor(0xe0, 0x4a, 0x1b));
    painter.drawEllipse(QRectF(s * 0.58, s * 0.0, s * 0.42, s * 0.42));
}

} // namespace

QPixmap LoadBitmap(int id, int size) {
    const resources::BitmapEntry* entry = resources::FindBitmap(id);
    if (!entry) {
        return QPixmap();
    }
    if (entry->themeName && QIcon::hasThemeIcon(QLatin1String(entry->themeName))) {
        QPixmap themed = QIcon::fromTheme(QLatin1String(entry->themeName)).pixmap(size, size);
        if (entry->badge) {
            QPainter painter(&themed);
            painter.setRenderHint(QPainter::Antialiasing);
            DrawBadge(painter, size);
        }
        return themed;
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (entry->pictogram != resources::Pictogram::None) {
        DrawPictogram(painter, *entry, size);
        if (entry->badge) {
            DrawBadge(painter, size);
        }
        painter.end();
        return pixmap;
    }
    const QColor color(QRgb(entry->rgb));
    painter.setBrush(color);
    painter.setPen(color.darker(140));
    const QRectF box(1, 1, size - 2, size - 2);
    if (entry->round) {
        painter.drawEllipse(box);
    } else {
        painter.drawRoundedRect(box, size / 6.0, size / 6.0);
        QFont font = painter.font();
        font.setPixelSize(std::max(6, size / 3));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, QString::fromUtf8(entry->label));
    }
    return pixmap;
}

QIcon LoadIcon(int id) {
    QIcon icon;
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
