/*
 * Scales rectangles from dialog units to pixels by a font's average character size, measured once
 * when DialogUnits is built.
 */
#include "app/dialog_units.h"

#include <QApplication>

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(9);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The average width of the Latin letters, rounded, as the usual rule takes it.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Halves with rounding: 52 letters 364 pixels wide give 14, then 15 / 2 = 7.
  m_cx = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
  m_cy = fm.height();
  if (m_cx <= 0) m_cx = 6;
  if (m_cy <= 0) m_cy = 13;
}

QRect DialogUnits::ToPixels(const QRect& r) const {
  const int x = r.x() * m_cx / 4;
  const int y = r.y() * m_cy / 8;
  // Edges are scaled, not sizes, so touching rectangles still touch. With m_cx 7, x 1 and width 2
  // span pixels 1 to 5.
  const int right = (r.x() + r.width()) * m_cx / 4;
  const int bottom = (r.y() + r.height()) * m_cy / 8;
  return QRect(x, y, right - x, bottom - y);
}
