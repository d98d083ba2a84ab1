/*
 * Paints the program's pictograms with QPainter into a size-by-size square at the painter's
 * origin. DrawPictogram picks the shape from the entry's pictogram and colour, then builds it from
 * helpers that lay out unit coordinates through Sketch. Shapes drawn later cover earlier ones, so
 * the order of calls within a helper decides what overlaps. The painter's state is saved and
 * restored around each shape, and an entry with a badge gets the unread mark drawn on top.
 */
#include "platform/pictograms.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace platform {
namespace {

// Every shape is laid out on a unit square and scaled to the size asked for. Outlines are a
// twentieth of the size (two pixels at 40, one at 20), so that the small tool bar stays crisp.
class Sketch {
public:
    // Holds the painter by reference and the size as a double. All helpers share one Sketch, so a
    // pen or brush set by one call stays in force until a later call changes it.
    Sketch(QPainter& painter, int size) : painter_(painter), s_(size) {}

    double s() const { return s_; }
    // At 40 pixels the outline is 2 and at 20 it is 1. At 16 the computed 0.8 is raised to 1 so
    // thin lines do not vanish.
    double line() const { return std::max(1.0, s_ / 20.0); }
    // Unit coordinates run from 0 to 1 with y growing downwards, as in the painter: at(0.5, 0.25)
    // at size 40 is (20, 10).
    QPointF at(double x, double y) const { return QPointF(x * s_, y * s_); }
    QRectF box(double x, double y, double w, double h) const {
        return QRectF(x * s_, y * s_, w * s_, h * s_);
    }

    // Sets both pen and brush for the next fills. Helpers that stroke with a pen of their own call
    // this again before filling.
    void outlined(const QColor& fill, const QColor& edge) {
        painter_.setPen(QPen(edge, line(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter_.setBrush(fill);
    }
    QPainter& painter() { return painter_; }

private:
    QPainter& painter_;
    double s_;
};

const QColor kPaper(0xfb, 0xfb, 0xfb);
const QColor kPaperEdge(0x6e, 0x73, 0x79);
const QColor kPrintLines(0xa8, 0xad, 0xb3);

// An envelope in `box` (unit coordinates): the body, and the flap closed (a V into the body) or
// open (a triangle standing above the body).
void DrawEnvelope(Sketch& k, double x, double y, double w, double h, const QColor& color,
                  bool open) {
    QPainter& p = k.painter();
    const QColor edge = color.darker(160);
    // The open flap is a triangle over the upper 35% of the box. It is drawn before the body so
    // the body's top edge covers its base, and the two lines from the body's top corners to its
    // centre show the inner folds.
    if (open) {
        const QRectF body = k.box(x, y + h * 0.35, w, h * 0.65);
        const QPointF flap[] = {body.topLeft(), k.at(x + w / 2, y), body.topRight()};
        k.outlined(color.lighter(150), edge);
        p.drawPolygon(flap, 3);
        k.outlined(color.lighter(125), edge);
        p.drawRect(body);
        p.drawLine(body.topLeft(), body.center());
        p.drawLine(body.topRight(), body.center());
        return;
    }
    const QRectF body = k.box(x, y, w, h);
    k.outlined(color, edge);
    // The corner radius equals the outline width, so corners stay slightly rounded at any size.
    p.drawRoundedRect(body, k.line(), k.line());
    const QPointF fold = k.at(x + w / 2, y + h * 0.58);
    // The flap's V is white on coloured envelopes. It takes the edge colour when the fill is pale
    // (lightness above 200), as with kPaper, where white would not show.
    p.setPen(QPen(color.lightness() > 200 ? edge : QColor(Qt::white), k.line(), Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    // The V starts one line width inside the top corners so it does not run over the outline.
    const QPointF flap[] = {body.topLeft() + QPointF(k.line(), k.line()), fold,
                            body.topRight() + QPointF(-k.line(), k.line())};
    p.drawPolyline(flap, 3);
}

// The pale envelope of the mail commands, leaving the lower right for the command's sign.
void DrawMailBase(Sketch& k) {
    // The body spans x 0.04 to 0.84 and y 0.16 to 0.74, leaving the lower right free for an arrow.
    DrawEnvelope(k, 0.04, 0.16, 0.80, 0.58, kPaper, false);
}

// A thick arrow along `path`, ending in a head at `tip` that points along `direction` (a unit
// vector), with a dark edge so that it stands out on what lies below.
void DrawArrow(Sketch& k, const QPainterPath& path, QPointF tip, QPointF direction,
               const QColor& color, bool shaft = true) {
    QPainter& p = k.painter();
    const double width = k.s() * 0.13;
    const QColor edge = color.darker(170);
    // The shaft is stroked twice: first in the dark colour, two line widths wider, then in the
    // colour itself. This leaves a dark border one line wide on each side. Flat caps end the shaft
    // squarely under the head, and the cleared brush keeps the curve from being filled.
    if (shaft) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(edge, width + 2 * k.line(), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    // The head is a triangle reaching 0.26 of the size back from the tip and 0.19 to either side
    // along the normal (the direction turned a quarter). At size 40, with direction (1, 0) and tip
    // (39.6, 25.6), the base is at x 29.2 and the back corners are at y 33.2 and 18.0.
    const QPointF normal(-direction.y(), direction.x());
    const double length = k.s() * 0.26;
    const double half = k.s() * 0.19;
    const QPointF base = tip - direction * length;
    const QPointF head[] = {tip, base + normal * half, base - normal * half};
    // The head is drawn after the shaft so it covers the shaft's end.
    k.outlined(color, edge);
    p.drawPolygon(head, 3);
}

// An arrow that turns back to the left (a reply), its head at `tipX`.
void DrawReplyArrow(Sketch& k, double tipX, const QColor& color, bool shaft) {
    // The shaft rises from the lower right and bends left, stopping 0.22 short of the tip. The
    // head reaches 0.26 back, so it overlaps the shaft by 0.04 and no gap shows.
    QPainterPath path(k.at(0.94, 0.98));
    path.cubicTo(k.at(0.94, 0.72), k.at(0.86, 0.64), k.at(tipX + 0.22, 0.64));
    DrawArrow(k, path, k.at(tipX, 0.64), QPointF(-1, 0), color, shaft);
}

void DrawForwardArrow(Sketch& k, const QColor& color) {
    // The shaft rises from the lower middle and bends right to end at x 0.76. The head's base is
    // at 0.73, so the two overlap.
    QPainterPath path(k.at(0.42, 0.98));
    path.cubicTo(k.at(0.42, 0.72), k.at(0.50, 0.64), k.at(0.76, 0.64));
    DrawArrow(k, path, k.at(0.99, 0.64), QPointF(1, 0), color);
}

void DrawStar(Sketch& k, double cx, double cy, double radius, const QColor& color) {
    QPolygonF star;
    // Ten points alternate between the outer radius and 0.45 of it, 36 degrees apart. They start
    // at -90 degrees, so the first point is straight up.
    for (int i = 0; i < 10; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double r = i % 2 == 0 ? radius : radius * 0.45;
        star << k.at(cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    k.outlined(color, color.darker(170));
    k.painter().drawPolygon(star);
}

void DrawPlusOrMinus(Sketch& k, const QColor& color, bool plus) {
    QPainterPath sign;
    // The bar is 0.22 high and centred. A plus unites it with an upright bar of the same size, so
    // the outline runs once around the cross instead of through its middle.
    sign.addRoundedRect(k.box(0.12, 0.39, 0.76, 0.22), k.s() * 0.04, k.s() * 0.04);
    if (plus) {
        QPainterPath upright;
        upright.addRoundedRect(k.box(0.39, 0.12, 0.22, 0.76), k.s() * 0.04, k.s() * 0.04);
        sign = sign.united(upright);
    }
    k.outlined(color, color.darker(160));
    k.painter().drawPath(sign);
}

// A sheet of paper with lines of text in `box`.
void DrawSheet(Sketch& k, double x, double y, double w, double h, int lines) {
    QPainter& p = k.painter();
    k.outlined(kPaper, kPaperEdge);
    p.drawRect(k.box(x, y, w, h));
    p.setPen(QPen(kPrintLines, k.line(), Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < lines; ++i) {
        // Text lines sit at 28, 48, 68 and 88 percent of the sheet's height and span its middle 60
        // percent of width. A count of 0 draws a blank sheet.
        const double lineY = y + h * (0.28 + 0.2 * i);
        p.drawLine(k.at(x + w * 0.2, lineY), k.at(x + w * 0.8, lineY));
    }
}

void DrawPaperPlane(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    const QColor edge = color.darker(170);
    const QPointF tip = k.at(0.96, 0.08);
    const QPointF leftWing = k.at(0.04, 0.44);
    const QPointF fold = k.at(0.42, 0.60);
    const QPointF tail = k.at(0.56, 0.96);
    // Both wings meet at the tip: the upper one is lighter, the lower one plain, and the keel
    // below the fold is darker.
    const QPointF upperWing[] = {tip, leftWing, fold};
    const QPointF lowerWing[] = {tip, fold, tail};
    k.outlined(color.lighter(135), edge);
    p.drawPolygon(upperWing, 3);
    k.outlined(color, edge);
    p.drawPolygon(lowerWing, 3);
    // The underside, seen below the fold.
    const QPointF keel[] = {fold, k.at(0.40, 0.82), tail};
    k.outlined(color.darker(125), edge);
    p.drawPolygon(keel, 3);
}

void DrawDiskette(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    const QColor edge = color.darker(170);
    // The case with a cut corner.
    const QPointF shell[] = {k.at(0.08, 0.08), k.at(0.80, 0.08), k.at(0.92, 0.20), k.at(0.92, 0.92),
                             k.at(0.08, 0.92)};
    k.outlined(color, edge);
    p.drawPolygon(shell, 5);
    // The metal shutter with its window, and the label.
    k.outlined(QColor(0xd8, 0xdc, 0xe1), edge);
    p.drawRect(k.box(0.26, 0.08, 0.46, 0.28));
    // The shutter's window is filled in the edge colour with no pen.
    p.setBrush(edge);
    p.setPen(Qt::NoPen);
    p.drawRect(k.box(0.52, 0.13, 0.12, 0.18));
    k.outlined(kPaper, edge);
    p.drawRect(k.box(0.20, 0.52, 0.60, 0.40));
    p.setPen(QPen(kPrintLines, k.line(), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(k.at(0.30, 0.66), k.at(0.70, 0.66));
    p.drawLine(k.at(0.30, 0.78), k.at(0.70, 0.78));
}

void DrawPrinter(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    const QColor edge = color.darker(180);
    // The sheet going in at the back, the body, and the printed sheet coming out in front.
    DrawSheet(k, 0.26, 0.06, 0.48, 0.34, 0);
    // The body runs from 0.32 to 0.74 and covers the lower part of the back sheet (0.06 to 0.40).
    // Its gradient runs from lighter at the top to the plain colour at the bottom. The front
    // sheet, starting at 0.58, then covers the body's lower part.
    QLinearGradient shade(k.at(0, 0.32), k.at(0, 0.74));
    shade.setColorAt(0, color.lighter(135));
    shade.setColorAt(1, color);
    p.setPen(QPen(edge, k.line(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(shade);
    p.drawRoundedRect(k.box(0.06, 0.32, 0.88, 0.42), k.s() * 0.06, k.s() * 0.06);
    k.outlined(QColor(0x4c, 0xc2, 0x4c), QColor(0x2a, 0x7a, 0x2a));
    p.drawEllipse(k.box(0.74, 0.40, 0.10, 0.10));
    DrawSheet(k, 0.22, 0.58, 0.56, 0.36, 2);
}

void DrawGear(Sketch& k, const QColor& color) {
    // Eight teeth, 45 degrees apart. Each tooth has four corners: at the root, radius 0.34 and
    // 13.5 degrees either side of its middle; at the tip, radius 0.47 and about 7.7 degrees either
    // side. Between teeth the outline runs straight from one root corner to the next.
    constexpr int teeth = 8;
    const double pitch = 2 * std::numbers::pi / teeth;
    QPolygonF wheel;
    for (int tooth = 0; tooth < teeth; ++tooth) {
        // Each tooth narrows from its root to its tip.
        const double middle = tooth * pitch;
        const std::pair<double, double> corners[] = {{0.34, middle - pitch * 0.30},
                                                     {0.47, middle - pitch * 0.17},
                                                     {0.47, middle + pitch * 0.17},
                                                     {0.34, middle + pitch * 0.30}};
        for (const auto& [radius, angle] : corners) {
            wheel << k.at(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
        }
    }
    QPainterPath gear;
    gear.addPolygon(wheel);
    // Closing the polygon first makes the ellipse a subpath of its own. With odd-even fill the
    // area they share is left unfilled, which punches a hole of radius 0.14 in the middle.
    gear.closeSubpath();
    gear.addEllipse(k.at(0.5, 0.5), k.s() * 0.14, k.s() * 0.14);
    gear.setFillRule(Qt::OddEvenFill);
    // The gradient is centred up and to the left of the middle, which lightens that side of the
    // wheel.
    QRadialGradient shade(k.at(0.4, 0.35), k.s() * 0.6);
    shade.setColorAt(0, color.lighter(150));
    shade.setColorAt(1, color);
    k.painter().setPen(
        QPen(color.darker(170), k.line(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    k.painter().setBrush(shade);
    k.painter().drawPath(gear);
}

void DrawDrive(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    QLinearGradient shade(k.at(0, 0.3), k.at(0, 0.72));
    shade.setColorAt(0, color.lighter(150));
    shade.setColorAt(1, color);
    p.setPen(QPen(color.darker(180), k.line(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(shade);
    // The same body shape as the printer's, with a slot line and a green light.
    p.drawRoundedRect(k.box(0.06, 0.30, 0.88, 0.42), k.s() * 0.08, k.s() * 0.08);
    p.setPen(QPen(color.darker(180), k.line(), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(k.at(0.18, 0.58), k.at(0.56, 0.58));
    k.outlined(QColor(0x4c, 0xc2, 0x4c), QColor(0x2a, 0x7a, 0x2a));
    p.drawEllipse(k.box(0.72, 0.45, 0.12, 0.12));
}

void DrawFolder(Sketch& k, const QColor& color, bool open) {
    QPainter& p = k.painter();
    // r is a fourteenth of the size: about 2.9 pixels at 40.
    const double r = k.s() / 14;
    k.outlined(color.darker(115), color.darker(160));
    // The tab, then the back of the folder.
    p.drawRoundedRect(k.box(0.06, 0.14, 0.40, 0.20), r, r);
    // The back is drawn after the tab, so it covers the tab's lower half (the tab runs from 0.14
    // to 0.34, the back from 0.24).
    p.drawRoundedRect(k.box(0.06, 0.24, 0.88, 0.64), r, r);
    // An open folder's front is lighter. A closed folder's front is as wide as the back but starts
    // lower, so the back's top strip stays visible.
    p.setBrush(open ? color.lighter(125) : color);
    if (open) {
        // The front leans forward.
        const QPointF front[] = {k.at(0.20, 0.42), k.at(0.98, 0.42), k.at(0.82, 0.88),
                                 k.at(0.04, 0.88)};
        p.drawPolygon(front, 4);
    } else {
        p.drawRoundedRect(k.box(0.06, 0.34, 0.88, 0.54), r, r);
    }
}

// A straight arrow across the square, pointing along `direction` (a unit vector).
void DrawStraightArrow(Sketch& k, QPointF direction, const QColor& color) {
    // The shaft starts 0.40 of the size behind the centre and stops 0.20 before the tip, which
    // lies 0.42 ahead. The head reaches 0.26 back, so it overlaps the shaft by 0.06. At size 40
    // pointing right, the shaft runs from x 4 to 28.8 and the tip is at 36.8. Up uses (0, -1)
    // because y grows downwards.
    const QPointF centre = k.at(0.5, 0.5);
    const QPointF tip = centre + direction * (k.s() * 0.42);
    QPainterPath path(centre - direction * (k.s() * 0.40));
    path.lineTo(tip - direction * (k.s() * 0.2));
    DrawArrow(k, path, tip, direction, color);
}

void DrawScissors(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    const QColor edge = color.darker(170);
    // Two blades crossing above two round handles.
    p.setPen(QPen(QColor(0x8a, 0x93, 0x9e), k.s() * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(k.at(0.36, 0.62), k.at(0.70, 0.06));
    p.drawLine(k.at(0.64, 0.62), k.at(0.30, 0.06));
    k.outlined(Qt::NoBrush, edge);
    p.setPen(QPen(color, k.s() * 0.08));
    p.drawEllipse(k.box(0.12, 0.62, 0.28, 0.28));
    p.drawEllipse(k.box(0.60, 0.62, 0.28, 0.28));
}

void DrawClipboard(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    k.outlined(color, color.darker(160));
    // Drawn in order: the board, its clip at the top, then a sheet overlapping the board's right
    // edge (the board ends at 0.74, the sheet at 0.92).
    p.drawRoundedRect(k.box(0.12, 0.10, 0.62, 0.82), k.s() * 0.06, k.s() * 0.06);
    k.outlined(QColor(0x8a, 0x93, 0x9e), QColor(0x5a, 0x60, 0x66));
    p.drawRoundedRect(k.box(0.30, 0.04, 0.26, 0.14), k.s() * 0.04, k.s() * 0.04);
    DrawSheet(k, 0.42, 0.34, 0.50, 0.60, 3);
}

void DrawLogSheet(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    DrawSheet(k, 0.10, 0.04, 0.66, 0.86, 4);
    // A triangle in the lower right, with a white stroke and a dot drawn on it.
    const QPointF sign[] = {k.at(0.72, 0.46), k.at(0.96, 0.94), k.at(0.48, 0.94)};
    k.outlined(color, color.darker(170));
    p.drawPolygon(sign, 3);
    p.setPen(QPen(Qt::white, std::max(1.0, k.s() / 16), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(k.at(0.72, 0.62), k.at(0.72, 0.80));
    p.drawPoint(k.at(0.72, 0.87));
}

// A round lamp: lit from the upper left, with a rim.
void DrawLamp(Sketch& k, const QColor& color) {
    QPainter& p = k.painter();
    const QRectF bulb = k.box(0.06, 0.06, 0.88, 0.88);
    // The focal point lies slightly up and to the left of the gradient's centre. The colour runs
    // from lighter there, through the plain colour at 55% of the radius, to darker at the rim.
    QRadialGradient glow(k.at(0.38, 0.34), k.s() * 0.55, k.at(0.36, 0.30));
    glow.setColorAt(0, color.lighter(175));
    glow.setColorAt(0.55, color);
    glow.setColorAt(1, color.darker(135));
    p.setPen(QPen(color.darker(190), k.line()));
    p.setBrush(glow);
    p.drawEllipse(bulb);
}

// The labelled square of an entry that has no pictogram.
void DrawLabelledSquare(Sketch& k, const resources::BitmapEntry& entry, const QColor& color) {
    QPainter& p = k.painter();
    // Inset by one pixel on each side so the outline is not cut off at the edges.
    const QRectF square(1, 1, k.s() - 2, k.s() - 2);
    p.setBrush(color);
    p.setPen(color.darker(140));
    p.drawRoundedRect(square, k.s() / 6.0, k.s() / 6.0);
    QFont font = p.font();
    // Bold text a third of the size, at least 6 pixels: 13 at size 40, and 6 at size 16, where a
    // third would give 5.
    font.setPixelSize(std::max(6, static_cast<int>(k.s()) / 3));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(square, Qt::AlignCenter, QString::fromUtf8(entry.label));
}

} // namespace

void DrawPictogram(QPainter& painter, const resources::BitmapEntry& entry, int size) {
    using resources::Pictogram;
    // Saving and restoring keeps the pens, brushes and font set by the helpers from reaching the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Sketch k(painter, size);
    // A QColor built from a QRgb ignores the alpha byte, so the colour is opaque.
    const QColor color{QRgb(entry.rgb)};
    switch (entry.pictogram) {
    case Pictogram::None:
        DrawLabelledSquare(k, entry, color);
        break;
    case Pictogram::Lamp:
        DrawLamp(k, color);
        break;
    case Pictogram::Envelope:
    case Pictogram::OpenEnvelope:
        DrawEnvelope(k, 0.06, 0.1, 0.88, 0.8, color, entry.pictogram == Pictogram::OpenEnvelope);
        break;
    case Pictogram::Stack:
        // Two envelopes: the one behind higher and to the right.
        DrawEnvelope(k, 0.30, 0.08, 0.66, 0.46, color.lighter(130), false);
        DrawEnvelope(k, 0.04, 0.40, 0.66, 0.46, color, false);
        break;
    case Pictogram::Folder:
    case Pictogram::OpenFolder:
        DrawFolder(k, color, entry.pictogram == Pictogram::OpenFolder);
        break;
    case Pictogram::Plus:
    case Pictogram::Minus:
        DrawPlusOrMinus(k, color, entry.pictogram == Pictogram::Plus);
        break;
    case Pictogram::NewMessage:
        // This envelope sits lower than DrawMailBase's to leave room for the star, which is drawn
        // over its upper right.
        DrawEnvelope(k, 0.04, 0.30, 0.80, 0.58, kPaper, false);
        DrawStar(k, 0.74, 0.27, 0.25, color);
        break;
    case Pictogram::Reply:
        DrawMailBase(k);
        DrawReplyArrow(k, 0.40, color, true);
        break;
    case Pictogram::ReplyAll:
        DrawMailBase(k);
        // The shaftless head, further left, is drawn first. The full arrow's head then lies over
        // it, so the two heads share one shaft.
        DrawReplyArrow(k, 0.24, color, false);
        DrawReplyArrow(k, 0.44, color, true);
        break;
    case Pictogram::Forward:
        DrawMailBase(k);
        DrawForwardArrow(k, color);
        break;
    case Pictogram::Send:
        DrawPaperPlane(k, color);
        break;
    case Pictogram::Save:
        DrawDiskette(k, color);
        break;
    case Pictogram::Print:
        DrawPrinter(k, color);
        break;
    case Pictogram::Copy:
        // The second sheet is offset down and to the right and drawn over the first.
        DrawSheet(k, 0.08, 0.06, 0.54, 0.64, 3);
        DrawSheet(k, 0.38, 0.30, 0.54, 0.64, 3);
        break;
    case Pictogram::Gear:
        DrawGear(k, color);
        break;
    case Pictogram::Drive:
        DrawDrive(k, color);
        break;
    case Pictogram::Previous:
        DrawStraightArrow(k, QPointF(-1, 0), color);
        break;
    case Pictogram::Next:
        DrawStraightArrow(k, QPointF(1, 0), color);
        break;
    case Pictogram::Up:
        DrawStraightArrow(k, QPointF(0, -1), color);
        break;
    case Pictogram::Down:
        DrawStraightArrow(k, QPointF(0, 1), color);
        break;
    case Pictogram::Cut:
        DrawScissors(k, color);
        break;
    case Pictogram::Paste:
        DrawClipboard(k, color);
        break;
    case Pictogram::Log:
        DrawLogSheet(k, color);
        break;
    }
    painter.restore();
    // The mark is drawn after the restore, from the caller's painter state, so it lies over every
    // shape.
    if (entry.badge) {
        DrawUnreadMark(painter, size);
    }
}

// A circle 0.42 of the size across, in the top right corner and touching the top and right edges.
// At size 40 it spans x 23.2 to 40 and y 0 to 16.8, with a white outline max(1, size/16) wide.
void DrawUnreadMark(QPainter& painter, int size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    painter.setPen(QPen(Qt::white, std::max(1.0, s / 16)));
    painter.setBrush(QColor(0xe0, 0x4a, 0x1b));
    painter.drawEllipse(QRectF(s * 0.58, s * 0.0, s * 0.42, s * 0.42));
    painter.restore();
}

} // namespace platform
