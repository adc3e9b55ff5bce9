// A registry hive kept as text in the registry export layout:
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\XQ\XQPlayer]
//   "Volume"=dword:000003e8
//   "VoiceName"=hex(1):41,00,42,00
// Each value keeps its type and exact bytes. Key and value names compare without regard to case.
// Keys, values and types the player does not know are kept as they are.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

enum RegType : unsigned {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

struct RegValue {
  QString name;  // empty: the key's default value ("@")
  unsigned type = kRegNone;
  QByteArray data;
};

struct RegKey {
  QString path;  // "HKEY_LOCAL_MACHINE\SOFTWARE\XQ\XQPlayer"
  std::vector<RegValue> values;
};

class RegistryHive {
public:
  // Parses the text of a hive file; nullopt when it is not in the layout.
  static std::optional<RegistryHive> Parse(const QByteArray& text);
  QByteArray Serialize() const;

  const RegValue* FindValue(const QString& keyPath, const QString& name) const;
  bool HasKey(const QString& keyPath) const;
  // Creates the key when missing and sets the value, replacing one of the same name.
  void SetValue(const QString& keyPath, const RegValue& value);

private:
  RegKey* FindKey(const QString& keyPath);
  const RegKey* FindKey(const QString& keyPath) const;

  std::vector<RegKey> m_keys;
};
