/*
 * Paints the pictures in code: a resource number is looked up in a fixed table that gives a tile
 * colour and a sign, and both are drawn with QPainter. The load functions choose between icon and
 * bitmap and take the scale from the primary screen; DrawToolbarPicture then finds the look,
 * paints the tile and has DrawSign put the sign on top. Signs are laid out on a grid of 16 by 16
 * units, which the painter's scale turns into pixels. A number without a row still gets a tile,
 * and masks skip the table. Nothing is cached.
 */
#include "addincommon/ToolbarResources.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/ui/common_controls.h"

namespace {

// Each value needs a case of its own in DrawSign; one without leaves the tile bare.
enum class Sign {
  kHandset,     // a call: dial, a line
  kAnswer,      // the handset lifted, with an arrow up
  kHangUp,      // the handset put down, with a bar under it
  kPause,       // hold
  kPlay,        // resume
  kLogo,        // the suite's P
  kCheck,       // connected
  kCross,       // not connected
  kDot,         // a presence state: the tile's colour says which
  kRing,        // no state shown
  kQuestion,    // unknown
  kWaves,       // ringing
  kKeypad,      // dial tone, dialling
  kArrowRight,  // transfer, outgoing
  kArrowLeft,   // incoming
  kTwoPeople,   // conference
  kEye,         // a watched line
  kSlash,       // ignored
  kStar,        // speed dial
  kHouse,
  kBuilding,
  kCar,
  kSun,
  kPerson,
  kEnvelope,
  kSpeech,      // instant message, text message, intercom, feedback
  kCog,         // options
  kAlert,       // a problem to report
  kLog,         // a log's level
  kReload,      // reconnect, reload
  kGlobe,       // the browser's connection
  kLanguage,    // a language
  kHide,        // the bar put away
};

// A row is found by id and icon together, since one number can name both an icon and a bitmap.
struct Look {
  uint32_t id;
  bool icon;  // the icon resource of that number, else its bitmap
  Sign sign;
  QRgb tile;
};

// Written as 0xRRGGBB with a zero alpha byte; QColor::fromRgb ignores that byte and makes the tile
// opaque.
constexpr QRgb kGreen = 0x2E9E44, kRed = 0xD03030, kAmber = 0xE0A010, kGrey = 0x8A8F96, kBlue = 0x2F6FD0,
               kTeal = 0x1A9A9A, kNavy = 0x24407A, kPurple = 0x8048B0, kOrange = 0xE86A1A, kSky = 0x3AA0E0,
               kBrown = 0x8A5A30, kSlate = 0x56606E;

// 253 is listed twice: the bitmap is the hang-up button, the icon a missed call's red arrow.
constexpr Look kLooks[] = {
    // The toolbar's buttons and marks.
    {229, false, Sign::kLogo, kNavy},        {358, false, Sign::kLogo, kNavy},
    {208, false, Sign::kHandset, kBlue},     {214, false, Sign::kAnswer, kGreen},
    {253, false, Sign::kHangUp, kRed},       {211, false, Sign::kPause, kAmber},
    {298, false, Sign::kPlay, kTeal},        {380, false, Sign::kCheck, kGreen},
    {381, false, Sign::kCross, kRed},        {336, false, Sign::kStar, kPurple},
    {282, false, Sign::kEnvelope, kSky},     {283, false, Sign::kSpeech, kTeal},
    {284, false, Sign::kSpeech, kOrange},    {212, false, Sign::kArrowRight, kPurple},
    // The About menu, and the mail add-in's About box.
    {311, false, Sign::kQuestion, kBlue},    {312, false, Sign::kHide, kSlate},
    {301, false, Sign::kCog, kGrey},         {314, false, Sign::kSpeech, kOrange},
    {315, false, Sign::kAlert, kRed},        {377, false, Sign::kLog, kRed},
    {316, false, Sign::kLog, kSlate},        {378, false, Sign::kLog, kBlue},
    {376, false, Sign::kSlash, kGrey},       {299, false, Sign::kReload, kGreen},
    {300, false, Sign::kReload, kBlue},      {384, false, Sign::kGlobe, kSky},
    {419, false, Sign::kLanguage, kTeal},    {332, false, Sign::kLogo, kNavy},
    // The line box: a line's call state.
    {222, true, Sign::kHandset, kGrey},      {237, true, Sign::kHandset, kGreen},
    {238, true, Sign::kHandset, kRed},       {240, true, Sign::kKeypad, kBlue},
    {241, true, Sign::kPause, kAmber},       {236, true, Sign::kWaves, kOrange},
    {245, true, Sign::kWaves, kSky},         {243, true, Sign::kQuestion, kSlate},
    {249, true, Sign::kQuestion, kBrown},    {248, false, Sign::kTwoPeople, kAmber},
    {366, false, Sign::kTwoPeople, kGreen},  {421, false, Sign::kSpeech, kSlate},
    {424, false, Sign::kSpeech, kBlue},      {423, false, Sign::kSpeech, kGreen},
    {422, false, Sign::kSpeech, kRed},       {431, false, Sign::kEye, kGrey},
    {433, false, Sign::kEye, kRed},          {435, false, Sign::kSlash, kGrey},
    {437, false, Sign::kArrowRight, kTeal},
    // Presence and location.
    {260, true, Sign::kDot, kGreen},         {261, true, Sign::kDot, kRed},
    {262, true, Sign::kDot, kAmber},         {263, true, Sign::kDot, kGrey},
    {276, true, Sign::kRing, kSlate},        {333, true, Sign::kQuestion, kGrey},
    {219, false, Sign::kDot, kGreen},        {220, false, Sign::kDot, kRed},
    {221, false, Sign::kDot, kAmber},        {218, false, Sign::kDot, kGrey},
    {325, false, Sign::kRing, kSlate},       {289, false, Sign::kHouse, kBrown},
    {290, false, Sign::kBuilding, kNavy},    {323, false, Sign::kCar, kBlue},
    {322, false, Sign::kSun, kOrange},
    // The dial box: the history's directions and the contacts' sources.
    {255, true, Sign::kArrowLeft, kGreen},   {256, true, Sign::kArrowRight, kBlue},
    {253, true, Sign::kArrowLeft, kRed},     {353, false, Sign::kBuilding, kNavy},
    {352, false, Sign::kPerson, kTeal},      {319, false, Sign::kEnvelope, kSky},
};

// The masks of the bitmaps above: every pixel shown.
constexpr uint32_t kMasks[] = {374, 351, 257, 285, 368, 369, 367, 427, 428, 426, 425, 432, 434, 436, 438,
                               370, 371, 372, 373, 326, 346, 345, 347, 324, 355, 356, 354};

const Look* LookOf(uint32_t id, bool icon) {
  for (const Look& look : kLooks) {
    if (look.id == id && look.icon == icon) return &look;
  }
  // No row of the wanted kind: a row of the other kind is better than a made-up tile, so 222 asked
  // for as a bitmap still gives the grey handset.
  for (const Look& look : kLooks) {
    if (look.id == id) return &look;
  }
  return nullptr;
}

// Any other picture: a tile of its own colour with a plain ring, never a flat square.
Look OtherLook(uint32_t id) {
  // The unsigned product wraps, which spreads neighbouring numbers over distant colours.
  const uint32_t mixed = id * 2654435761u;
  // The mask and the OR hold each channel between 0x30 and 0x7F, dark enough for a white sign:
  // number 1 gives 0x9E3779, then 0x1E3779, then 0x3E3779.
  return {id, false, Sign::kRing, ((mixed >> 8) & 0x7F7F7F) | 0x303030};
}

// The shape is drawn about the origin and lies wholly above it, from y -5 to -0.5, so that
// unshifted it sits in the tile's upper half and turned by 180 degrees in the lower.
void DrawHandset(QPainter& p, qreal angle) {
  p.save();
  p.translate(8, 8);
  p.rotate(angle);
  QPainterPath path;
  // Ear piece, grip and mouth piece as one curved band.
  path.moveTo(-6, -3.5);
  path.quadTo(0, -6.5, 6, -3.5);
  path.lineTo(6, -0.5);
  path.lineTo(3, -0.5);
  path.lineTo(3, -2.2);
  path.quadTo(0, -3.2, -3, -2.2);
  path.lineTo(-3, -0.5);
  path.lineTo(-6, -0.5);
  path.closeSubpath();
  p.fillPath(path, Qt::white);
  p.restore();
}

void DrawHandsetAt(QPainter& p, qreal dx, qreal dy, qreal angle) {
  p.save();
  p.translate(dx, dy);
  DrawHandset(p, angle);
  p.restore();
}

// The two points must differ, because the direction is divided by the distance between them.
void DrawArrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const qreal dx = to.x() - from.x(), dy = to.y() - from.y(), length = std::hypot(dx, dy);
  const qreal ux = dx / length, uy = dy / length;
  // The barbs go 3 units back from the tip and 2.5 to either side: an arrow from (8, 8.5) up to
  // (8, 2.5) gets barbs ending at (5.5, 5.5) and (10.5, 5.5).
  p.drawLine(to, QPointF(to.x() - 3 * ux + 2.5 * uy, to.y() - 3 * uy - 2.5 * ux));
  p.drawLine(to, QPointF(to.x() - 3 * ux - 2.5 * uy, to.y() - 3 * uy + 2.5 * ux));
}

void FillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
  QPainterPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  p.fillPath(path, Qt::white);
}

void DrawLetter(QPainter& p, const QString& letter) {
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(11);
  p.setFont(font);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
}

void DrawSign(QPainter& p, Sign sign) {
  // The common start for all signs: a white round pen and no fill. Cases change either as they
  // need without putting it back, since each picture has its own painter.
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (sign) {
    case Sign::kHandset: DrawHandsetAt(p, 0, 3, 0); break;
    case Sign::kAnswer:
      DrawHandsetAt(p, 0, 4.5, 0);
      DrawArrow(p, {8, 8.5}, {8, 2.5});
      break;
    case Sign::kHangUp:
      // Upside down, the handset fills y 7 to 11.5, just above the bar at 12.5.
      DrawHandsetAt(p, 0, -1.5, 180);
      p.drawLine(QPointF(4, 12.5), QPointF(12, 12.5));
      break;
    case Sign::kPause:
      p.fillRect(QRectF(4.5, 4, 2.5, 8), Qt::white);
      p.fillRect(QRectF(9, 4, 2.5, 8), Qt::white);
      break;
    case Sign::kPlay: FillTriangle(p, {4.5, 3}, {12.5, 8}, {4.5, 13}); break;
    case Sign::kLogo:
      p.drawEllipse(QRectF(2, 2, 12, 12));
      DrawLetter(p, QStringLiteral("P"));
      break;
    case Sign::kCheck: p.drawPolyline(QPolygonF({{4, 8.5}, {7, 11.5}, {12, 4.5}})); break;
    case Sign::kCross:
      p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
      p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
      break;
    case Sign::kDot:
      // The pen's outline adds to the fill, so the dot is 7.6 units across, not 6.
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(5, 5, 6, 6));
      break;
    case Sign::kRing: p.drawEllipse(QRectF(4.5, 4.5, 7, 7)); break;
    case Sign::kQuestion: DrawLetter(p, QStringLiteral("?")); break;
    case Sign::kWaves:
      DrawHandsetAt(p, -1.5, 4, 0);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 0
      // to 90 * 16 is the upper right quarter; both arcs share the centre (10.5, 5).
      p.drawArc(QRectF(8, 2.5, 5, 5), 0, 90 * 16);
      p.drawArc(QRectF(6.5, 1, 8, 8), 0, 90 * 16);
      break;
    case Sign::kKeypad:
      p.setBrush(Qt::white);
      // Without an outline the dots stay 2 units wide and 1.5 apart; the 1.6 pen would close the
      // gaps.
      p.setPen(Qt::NoPen);
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) p.drawEllipse(QRectF(3.5 + 3.5 * column, 3.5 + 3.5 * row, 2, 2));
      }
      break;
    case Sign::kArrowRight: DrawArrow(p, {3.5, 8}, {12.5, 8}); break;
    case Sign::kArrowLeft: DrawArrow(p, {12.5, 8}, {3.5, 8}); break;
    case Sign::kTwoPeople:
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(3, 3.5, 3.5, 3.5));
      p.drawEllipse(QRectF(9.5, 3.5, 3.5, 3.5));
      // The upper half of an ellipse makes the shoulders: of a box from y 8 to 15, only 8 to 11.5
      // is drawn.
      p.drawChord(QRectF(2, 8, 5.5, 7), 0, 180 * 16);
      p.drawChord(QRectF(8.5, 8, 5.5, 7), 0, 180 * 16);
      break;
    case Sign::kEye:
      p.drawEllipse(QRectF(2.5, 5, 11, 6));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
      break;
    case Sign::kSlash:
      p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
      p.drawLine(QPointF(5, 11), QPointF(11, 5));
      break;
    case Sign::kStar: {
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? 2.5 : 5.5, angle = -M_PI / 2 + i * M_PI / 5;
        // Centred at 8.3, because the star reaches 5.5 up but only about 4.45 down.
        star << QPointF(8 + radius * std::cos(angle), 8.3 + radius * std::sin(angle));
      }
      p.setBrush(Qt::white);
      p.drawPolygon(star);
      break;
    }
    case Sign::kHouse:
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{3, 8}, {8, 3.5}, {13, 8}}));
      p.drawRect(QRectF(4.5, 8, 7, 4.5));
      break;
    case Sign::kBuilding:
      p.drawRect(QRectF(4.5, 3, 7, 10));
      p.drawLine(QPointF(7, 6), QPointF(9, 6));
      p.drawLine(QPointF(7, 9), QPointF(9, 9));
      break;
    case Sign::kCar:
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3, 7, 10, 3.5));
      p.drawRect(QRectF(5, 4.5, 6, 2.5));
      break;
    case Sign::kSun:
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
      for (int i = 0; i < 8; ++i) {
        const qreal angle = i * M_PI / 4;
        p.drawLine(QPointF(8 + 4 * std::cos(angle), 8 + 4 * std::sin(angle)),
                   QPointF(8 + 5.5 * std::cos(angle), 8 + 5.5 * std::sin(angle)));
      }
      break;
    case Sign::kPerson:
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6, 3, 4, 4));
      p.drawChord(QRectF(3.5, 8, 9, 8), 0, 180 * 16);
      break;
    case Sign::kEnvelope:
      p.drawRect(QRectF(3, 4.5, 10, 7));
      p.drawPolyline(QPolygonF({{3, 4.5}, {8, 8.5}, {13, 4.5}}));
      break;
    case Sign::kSpeech:
      p.drawRoundedRect(QRectF(3, 3.5, 10, 7), 2, 2);
      p.drawLine(QPointF(5.5, 10.5), QPointF(4.5, 13));
      break;
    case Sign::kCog:
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 8; ++i) {
        // Saved and restored for each tooth, or the rotations would add up.
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45);
        p.drawRect(QRectF(-1.2, -6, 2.4, 3));
        p.restore();
      }
      p.setBrush(Qt::NoBrush);
      // A ring of radius 3.3 with a 2.6 pen covers 2 to 4.6 units from the centre, which hides the
      // teeth's inner ends and leaves them showing from 4.6 to 6.
      p.setPen(QPen(Qt::white, 2.6));
      p.drawEllipse(QRectF(4.7, 4.7, 6.6, 6.6));
      break;
    case Sign::kAlert:
      p.drawPolygon(QPolygonF({{8, 2.5}, {13.5, 12.5}, {2.5, 12.5}}));
      p.drawLine(QPointF(8, 6), QPointF(8, 8.8));
      p.drawPoint(QPointF(8, 10.8));
      break;
    case Sign::kLog:
      p.drawRect(QRectF(4, 2.5, 8, 11));
      p.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::RoundCap));
      for (qreal y : {5.5, 8.0, 10.5}) p.drawLine(QPointF(6, y), QPointF(10, y));
      break;
    case Sign::kReload:
      // Runs counter-clockwise from 60 degrees through 280 to 340, which leaves 80 degrees open on
      // the right.
      p.drawArc(QRectF(3.5, 3.5, 9, 9), 60 * 16, 280 * 16);
      FillTriangle(p, {10.5, 1.8}, {11.8, 6.2}, {7.6, 5.4});  // the arc's end, turning back towards its start
      break;
    case Sign::kGlobe:
      p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
      p.setPen(QPen(Qt::white, 1.1));
      p.drawEllipse(QRectF(5.5, 2.5, 5, 11));
      p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
      break;
    case Sign::kLanguage: DrawLetter(p, QStringLiteral("A")); break;
    case Sign::kHide:
      p.drawRect(QRectF(2.5, 3, 11, 3.5));
      DrawArrow(p, {8, 13.5}, {8, 8.5});
      break;
  }
}

int ScreenScale() {
  // Without a GUI application, or with no screen, the scale is 1.
  QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                  : nullptr;
  // Only two sizes exist: a ratio of 1.25 gives 1, and 1.5 or 3 gives 2.
  return screen && screen->devicePixelRatio() >= 1.5 ? 2 : 1;
}

}  // namespace

std::unique_ptr<platform::ui::Image> DrawToolbarPicture(uint32_t id, bool icon, int scale) {
  scale = std::clamp(scale, 1, 2);
  const Look* found = LookOf(id, icon);
  const Look look = found ? *found : OtherLook(id);
  QImage picture(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    // The block ends the painter before picture is replaced below; an image must outlive the
    // painter on it.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QColor tile = QColor::fromRgb(look.tile);
    painter.setPen(QPen(tile.darker(140), 1));
    painter.setBrush(tile);
    // Inset by half the pen's width, so the outline falls exactly on the outermost units, 0 to 1
    // and 15 to 16.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    DrawSign(painter, look.sign);
  }
  picture = picture.convertToFormat(QImage::Format_ARGB32);
  // Set only after painting: the painter would apply the ratio as well and draw at twice the
  // scale. With 2, 32 pixels count as 16.
  picture.setDevicePixelRatio(scale);
  return platform::ui::FromQImage(picture);
}

std::unique_ptr<platform::ui::Image> LoadToolbarBitmap(uint32_t id) {
  // Masks are taken out here; DrawToolbarPicture has no row for them and would draw a ring tile.
  if (std::find(std::begin(kMasks), std::end(kMasks), id) != std::end(kMasks)) return LoadMonochromeMask(id);
  return DrawToolbarPicture(id, false, ScreenScale());
}

std::unique_ptr<platform::ui::Image> LoadToolbarIcon(uint32_t id) { return DrawToolbarPicture(id, true, ScreenScale()); }

// The number makes no difference: one black picture, 16 by 16 pixels on a 2x screen too.
std::unique_ptr<platform::ui::Image> LoadMonochromeMask(uint32_t) {
  return platform::ui::MakePicture(16, 16, 0x000000, false);
}
