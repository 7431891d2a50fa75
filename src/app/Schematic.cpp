#include "app/Schematic.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>

namespace zvk {

namespace {

// Muted colours for the drawing itself, so the yellow value texts on top are what catches the eye.
constexpr QRgb Paper = 0xFFFBFBF9;
constexpr QRgb Ink = 0xFF353A41;
constexpr QRgb OutdoorFill = 0xFFF0F3F6;
constexpr QRgb FreeFill = 0xFFEFF4EF;
constexpr QRgb IndoorFill = 0xFFF4F1F6;
constexpr QRgb PartFill = 0xFFE1E6EB;
constexpr QRgb BladeFill = 0xFFB9C3CD;
constexpr QRgb FinInk = 0xFFA3AEB9;
constexpr QRgb TubeInk = 0xFFB5773F; // copper inside the coils
constexpr QRgb GasInk = 0xFFA23F2C;
constexpr QRgb LiquidInk = 0xFF2F62A8;
constexpr QRgb AirInk = 0xFF6B98AE;
constexpr QRgb OilFill = 0xFFE4BA62;

// The three units. The refrigerant lines run behind the free-cooling unit, so they are dashed there.
constexpr QRectF OutdoorFrame(4, 72, 440, 292);
constexpr QRectF FreeFrame(452, 72, 192, 268);
constexpr QRectF IndoorFrame(652, 72, 167, 292);

QFont labelFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    return font;
}

// Bold MS Sans Serif where it is installed, else DejaVu Sans Condensed, the nearest in width, so the
// texts keep to their places. Sized in pixels so the picture does not depend on the screen's DPI.
QFont valueFont(int pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setBold(true);
    font.setPixelSize(std::max(1, qRound(pointSize * 96.0 / 72.0)));
    return font;
}

void label(QPainter& p, qreal x, qreal y, const QString& text) {
    p.setPen(QColor(Ink));
    p.drawText(QPointF(x, y + p.fontMetrics().ascent()), text);
}

void arrowHead(QPainter& p, QPointF tip, QPointF direction, qreal length, qreal halfWidth, QRgb colour) {
    const QLineF unit = QLineF(QPointF(), direction).unitVector();
    const QPointF along(unit.dx(), unit.dy());
    const QPointF across(-along.y(), along.x());
    const QPointF back = tip - along * length;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(colour));
    p.drawPolygon(QPolygonF{tip, back + across * halfWidth, back - across * halfWidth});
}

// A direction mark centred on a pipe.
void flow(QPainter& p, QPointF at, QPointF direction, QRgb colour) {
    const QLineF unit = QLineF(QPointF(), direction).unitVector();
    arrowHead(p, at + QPointF(unit.dx(), unit.dy()) * 5, direction, 10, 5, colour);
}

void air(QPainter& p, QPointF from, QPointF to) {
    p.setPen(QPen(QColor(AirInk), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(from, to - (to - from) / QLineF(from, to).length() * 6));
    arrowHead(p, to, to - from, 7, 3.5, AirInk);
}

void pipe(QPainter& p, const QPolygonF& route, QRgb colour, bool hidden) {
    QPen pen(QColor(colour), 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (hidden)
        pen.setDashPattern({3, 2});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(route);
}

void frame(QPainter& p, const QRectF& r, QRgb fill) {
    p.setPen(QPen(QColor(Ink), 1.6));
    p.setBrush(QColor(fill));
    p.drawRoundedRect(r, 5, 5);
}

// A fin pack with the tube running through it in passes (listed top to bottom) and U-bends outside.
void coil(QPainter& p, const QRectF& pack, const QList<qreal>& passes, bool firstFromLeft) {
    p.setPen(QPen(QColor(Ink), 1.2));
    p.setBrush(QColor(PartFill));
    p.drawRect(pack);
    p.setPen(QPen(QColor(FinInk), 1));
    for (qreal x = pack.left() + 5; x < pack.right() - 2; x += 5)
        p.drawLine(QPointF(x, pack.top() + 1), QPointF(x, pack.bottom() - 1));

    QPainterPath tube;
    bool fromLeft = firstFromLeft;
    tube.moveTo(fromLeft ? pack.left() : pack.right(), passes.first());
    for (qsizetype i = 0; i < passes.size(); ++i) {
        const qreal end = fromLeft ? pack.right() : pack.left();
        tube.lineTo(end, passes[i]);
        if (i + 1 < passes.size()) {
            const qreal r = (passes[i + 1] - passes[i]) / 2;
            tube.arcTo(QRectF(end - r, passes[i], 2 * r, 2 * r), 90, fromLeft ? -180 : 180);
        }
        fromLeft = !fromLeft;
    }
    p.setPen(QPen(QColor(TubeInk), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tube);
}

// An axial fan seen from the front: ring, four blades, hub.
void fan(QPainter& p, QPointF centre, qreal r) {
    p.setPen(QPen(QColor(Ink), 1.4));
    p.setBrush(QColor(PartFill));
    p.drawEllipse(centre, r, r);
    QPainterPath blade;
    blade.moveTo(r * 0.16, -r * 0.06);
    blade.cubicTo(r * 0.36, -r * 0.5, r * 0.8, -r * 0.46, r * 0.86, -r * 0.1);
    blade.cubicTo(r * 0.7, r * 0.06, r * 0.42, r * 0.14, r * 0.16, r * 0.08);
    blade.closeSubpath();
    p.setPen(QPen(QColor(Ink), 1));
    p.setBrush(QColor(BladeFill));
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(i * 90 + 15);
        p.drawPath(blade);
        p.restore();
    }
    p.setBrush(QColor(Ink));
    p.drawEllipse(centre, r * 0.16, r * 0.16);
}

// Louvres in a unit's wall.
void grille(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(Ink), 1.2));
    p.setBrush(QColor(Paper));
    p.drawRect(r);
    p.setPen(QPen(QColor(Ink), 1));
    for (qreal x = r.left() + 3; x < r.right() - 2; x += 5)
        p.drawLine(QPointF(x, r.bottom() - 1), QPointF(x + 3, r.top() + 1));
}

void drawOutdoor(QPainter& p) {
    // Condenser above its fan: the fan blows up through the fins.
    coil(p, QRectF(110, 114, 180, 56), {124, 142, 160}, false);
    fan(p, QPointF(196, 240), 28);
    air(p, QPointF(184, 208), QPointF(184, 176));
    air(p, QPointF(208, 208), QPointF(208, 176));
    air(p, QPointF(222, 110), QPointF(222, 88));
    air(p, QPointF(254, 110), QPointF(254, 88));
    label(p, 110, 98, QStringLiteral("Конденсатор"));

    // Compressor: a hermetic capsule with its oil in the sump.
    const QRectF capsule(316, 184, 100, 84);
    QPainterPath body;
    body.addRoundedRect(capsule, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(PartFill));
    p.drawPath(body);
    p.save();
    p.setClipPath(body);
    QPainterPath oil;
    oil.moveTo(capsule.left(), 246);
    for (qreal x = capsule.left(); x < capsule.right(); x += 20)
        oil.cubicTo(x + 7, 242, x + 13, 250, x + 20, 246);
    oil.lineTo(capsule.right(), capsule.bottom());
    oil.lineTo(capsule.left(), capsule.bottom());
    oil.closeSubpath();
    p.setBrush(QColor(OilFill));
    p.drawPath(oil);
    p.restore();
    p.setPen(QPen(QColor(Ink), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    label(p, 344, 168, QStringLiteral("Компрессор"));
    label(p, 348, 228, QStringLiteral("Масло"));

    // Expansion valve on the liquid line: a bow-tie with its diaphragm head.
    const QPointF valve(240, 316);
    p.setPen(QPen(QColor(Ink), 1.4));
    p.setBrush(QColor(Paper));
    p.drawPolygon(QPolygonF{valve, valve + QPointF(-13, -7), valve + QPointF(-13, 7)});
    p.drawPolygon(QPolygonF{valve, valve + QPointF(13, -7), valve + QPointF(13, 7)});
    p.drawLine(valve, valve + QPointF(0, -9));
    p.drawChord(QRectF(valve.x() - 7, valve.y() - 16, 14, 14), 0, 180 * 16);
    label(p, 229, 326, QStringLiteral("ТРВ"));

    // Drain pan with its heating cable, at the bottom of the unit.
    p.setPen(QPen(QColor(Ink), 1.4));
    p.setBrush(QColor(PartFill));
    p.drawPolygon(QPolygonF{{16, 341}, {140, 341}, {134, 355}, {22, 355}});
    p.setPen(QPen(QColor(GasInk), 1.2));
    QPainterPath cable;
    cable.moveTo(28, 348);
    bool up = true;
    for (qreal x = 32; x <= 128; x += 8, up = !up)
        cable.lineTo(x, up ? 345 : 351);
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(QPen(QColor(Ink), 2));
    p.drawLine(QPointF(40, 355), QPointF(40, 363));
    label(p, 166, 343, QStringLiteral("Дренаж"));
}

void drawFreeCooling(QPainter& p) {
    // Outside air comes in on the left, through the filter and fan down into the cabinet; cabinet air
    // goes up the right channel and out through the damper.
    grille(p, QRectF(462, 68, 50, 8));
    grille(p, QRectF(584, 68, 50, 8));
    grille(p, QRectF(476, 336, 48, 8));
    grille(p, QRectF(590, 336, 48, 8));
    p.setPen(QPen(QColor(Ink), 1.4));
    p.drawLine(QPointF(548, 100), QPointF(548, 300));

    air(p, QPointF(478, 80), QPointF(478, 102));
    air(p, QPointF(502, 80), QPointF(502, 102));
    p.setPen(QPen(QColor(Ink), 1.2));
    p.setBrush(QBrush(QColor(FinInk), Qt::DiagCrossPattern));
    p.drawRect(QRectF(460, 132, 80, 12));
    air(p, QPointF(500, 150), QPointF(500, 192));
    air(p, QPointF(500, 236), QPointF(500, 264));
    fan(p, QPointF(500, 290), 20);
    air(p, QPointF(500, 314), QPointF(500, 362));

    air(p, QPointF(614, 362), QPointF(614, 236));
    p.setPen(QPen(QColor(Ink), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(574, 136, 48, 60));
    for (const qreal y : {148.0, 166.0, 184.0}) {
        p.save();
        p.translate(598, y);
        p.rotate(-30);
        p.setPen(QPen(QColor(Ink), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(-13, 0), QPointF(13, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Paper));
        p.drawEllipse(QPointF(), 1.6, 1.6);
        p.restore();
    }
    air(p, QPointF(600, 128), QPointF(600, 60));

    label(p, 518, 84, QStringLiteral("Фрикулинг"));
    label(p, 604, 36, QStringLiteral("Улица"));
    label(p, 456, 347, QStringLiteral("Шкаф"));
}

void drawIndoor(QPainter& p) {
    // Cabinet air comes in from the top, through the evaporator and out under the fan.
    coil(p, QRectF(680, 114, 126, 56), {121, 135, 149, 163}, true);
    air(p, QPointF(700, 94), QPointF(700, 110));
    air(p, QPointF(728, 94), QPointF(728, 110));
    fan(p, QPointF(742, 246), 28);
    for (const qreal x : {700.0, 742.0, 784.0})
        air(p, QPointF(x, 324), QPointF(x, 354));
    label(p, 684, 176, QStringLiteral("Испаритель"));
    label(p, 708, 304, QStringLiteral("Вентилятор"));
}

void drawLines(QPainter& p, bool hidden) {
    const QPolygonF discharge{{334, 184}, {334, 124}, {290, 124}};
    const QPolygonF liquid{{110, 160}, {92, 160},  {92, 316},  {436, 316},
                           {436, 222}, {668, 222}, {668, 163}, {680, 163}};
    const QPolygonF suction{{680, 121}, {660, 121}, {660, 206}, {416, 206}};
    pipe(p, discharge, GasInk, hidden);
    pipe(p, liquid, LiquidInk, hidden);
    pipe(p, suction, GasInk, hidden);
}

QImage drawSchematic() {
    QImage image(SchematicWidth, SchematicHeight, QImage::Format_RGB32);
    image.fill(QColor(Paper));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(labelFont());

    frame(p, OutdoorFrame, OutdoorFill);
    frame(p, FreeFrame, FreeFill);
    frame(p, IndoorFrame, IndoorFill);
    label(p, 12, 78, QStringLiteral("Наружный блок"));
    label(p, 658, 78, QStringLiteral("Внутренний блок"));

    // Lines behind the free-cooling unit first, its parts over them.
    const QRegion behind(FreeFrame.toAlignedRect().adjusted(1, 1, -1, -1));
    p.save();
    p.setClipRegion(behind);
    drawLines(p, true);
    flow(p, QPointF(530, 206), {-1, 0}, GasInk);
    flow(p, QPointF(530, 222), {1, 0}, LiquidInk);
    p.restore();
    drawFreeCooling(p);

    p.save();
    p.setClipRegion(QRegion(image.rect()).subtracted(behind));
    drawLines(p, false);
    p.restore();
    flow(p, QPointF(334, 158), {0, -1}, GasInk);
    flow(p, QPointF(312, 124), {-1, 0}, GasInk);
    flow(p, QPointF(92, 230), {0, 1}, LiquidInk);
    flow(p, QPointF(160, 316), {1, 0}, LiquidInk);
    flow(p, QPointF(380, 316), {1, 0}, LiquidInk);
    flow(p, QPointF(436, 250), {0, -1}, LiquidInk);
    flow(p, QPointF(668, 196), {0, -1}, LiquidInk);
    flow(p, QPointF(660, 160), {0, 1}, GasInk);
    flow(p, QPointF(430, 206), {-1, 0}, GasInk);
    label(p, 298, 108, QStringLiteral("Газ"));
    label(p, 420, 190, QStringLiteral("Газ"));
    label(p, 288, 322, QStringLiteral("Жидкость"));

    // The refrigerant temperature sensor on the liquid line next to the condenser.
    p.setPen(QPen(QColor(Ink), 1.2));
    p.setBrush(QColor(Ink));
    p.drawEllipse(QPointF(92, 289), 3.5, 3.5);
    p.drawLine(QPointF(92, 289), QPointF(100, 289));

    drawOutdoor(p);
    drawIndoor(p);
    return image;
}

} // namespace

QImage ConditionerSchematic() {
    // Drawn once; every call hands out a shared copy that detaches when values are painted on it.
    static const QImage clean = drawSchematic();
    return clean;
}

void DrawSchematicTexts(QImage& image, const QList<SchematicText>& texts) {
    if (texts.isEmpty())
        return;
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const SchematicText& text : texts) {
        const QFont font = valueFont(text.pointSize);
        const QFontMetrics metrics(font, &image);
        p.fillRect(QRect(text.x, text.y, metrics.horizontalAdvance(text.text), metrics.height()),
                   QColor(255, 255, 0));
        p.setFont(font);
        p.setPen(QColor::fromRgb(text.colour));
        p.drawText(QPoint(text.x, text.y + metrics.ascent()), text.text);
    }
}

} // namespace zvk
