// A shortcut as the desktop portal's GlobalShortcuts interface passes it, (sa{sv}): for the
// stand-in portals of the tests.
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace xqtest {

struct Shortcut {
  QString id;
  QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s) {
  arg.beginStructure();
  arg << s.id << s.properties;
  arg.endStructure();
  return arg;
}

inline const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s) {
  arg.beginStructure();
  arg >> s.id >> s.properties;
  arg.endStructure();
  return arg;
}

}  // namespace xqtest

Q_DECLARE_METATYPE(xqtest::Shortcut)
