// Dialog units to pixels, from the dialog font's average character size: x·cx/4, y·cy/8.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

// The stand-in for the 9-point dialog shell font: the desktop's UI family at 9 points.
QFont DialogFont();

class DialogUnits {
public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(const QRect& dialogUnits) const;

private:
  int m_cx;
  int m_cy;
};
