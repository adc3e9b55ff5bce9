/*
 * Spells one hotkey in three notations. Each function turns key1 and key2 into modifier names and
 * key3 into a key name through the same two helpers, then joins them its own way: Ctrl, Alt and
 * Right give "CTRL+ALT+Right", "<Primary><Alt>Right" and "Ctrl+Alt+Right".
 */
#include "app/action_keys.h"

#include <QStringList>

namespace {

// The X key symbol name of a hotkey's key: letters lower case, as typed without Shift.
QString KeysymName(uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return QString(QChar(vk - 'A' + 'a'));
  if (vk >= '0' && vk <= '9') return QString(QChar(vk));
  switch (vk) {
    case kVkRight: return QStringLiteral("Right");
    case kVkLeft: return QStringLiteral("Left");
    case kVkUp: return QStringLiteral("Up");
    case kVkDown: return QStringLiteral("Down");
    case kVkEscape: return QStringLiteral("Escape");
    case kVkReturn: return QStringLiteral("Return");
    case kVkHome: return QStringLiteral("Home");
    case kVkEnd: return QStringLiteral("End");
    case kVkPrior: return QStringLiteral("Page_Up");
    case kVkNext: return QStringLiteral("Page_Down");
    // An empty name is the only sign of a key not listed here.
    default: return {};
  }
}

struct ModifierNames {
  const char* xdg;
  const char* gnome;
  const char* readable;
};

// The entries are static, so the returned pointer stays valid; null means the value is no
// modifier.
const ModifierNames* NamesOf(uint16_t pair) {
  static const ModifierNames kCtrl{"CTRL", "<Primary>", "Ctrl"};
  static const ModifierNames kWin{"LOGO", "<Super>", "Super"};
  static const ModifierNames kAlt{"ALT", "<Alt>", "Alt"};
  static const ModifierNames kShift{"SHIFT", "<Shift>", "Shift"};
  switch (pair) {
    case kPairCtrl: return &kCtrl;
    case kPairWin: return &kWin;
    case kPairAlt: return &kAlt;
    case kPairShift: return &kShift;
    default: return nullptr;
  }
}

// Keeps the order key1, key2 and skips a slot that holds no modifier, so one modifier leaves no
// stray separator.
template <typename Pick>
QStringList Modifiers(const HotkeyKeys& keys, Pick pick) {
  QStringList out;
  for (uint16_t k : {keys.key1, keys.key2})
    if (const ModifierNames* names = NamesOf(k)) out << QString::fromLatin1(pick(*names));
  return out;
}

}  // namespace

QString XdgTrigger(const HotkeyKeys& keys) {
  QStringList parts = Modifiers(keys, [](const ModifierNames& n) { return n.xdg; });
  parts << KeysymName(keys.key3);
  return parts.join(QLatin1Char('+'));
}

// The angle brackets already delimit the modifiers, hence no separator.
QString GnomeBinding(const HotkeyKeys& keys) {
  return Modifiers(keys, [](const ModifierNames& n) { return n.gnome; }).join(QString()) +
         KeysymName(keys.key3);
}

QString ReadableKeys(const HotkeyKeys& keys) {
  QStringList parts = Modifiers(keys, [](const ModifierNames& n) { return n.readable; });
  QString key = KeysymName(keys.key3);
  // Only letters change, "p" to "P"; longer names such as "Page_Up" keep their case.
  if (key.size() == 1) key = key.toUpper();
  parts << key;
  return parts.join(QLatin1Char('+'));
}
