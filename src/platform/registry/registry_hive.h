// A registry hive kept as text in the registry export layout:
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\XQ\XQPlayer]
//   "Volume"=dword:000003e8
//   "VoiceName"=hex(1):41,00,42,00
// Each value keeps its type and exact bytes. Key and value names compare without regard to case.
// The hive keeps the text it was parsed from: Serialize gives it back byte for byte, with only
// the values set since rewritten in place and new ones added at the end of their key. Comments,
// blank lines, wrapped hex data and values of unknown types thus survive every write.
// Parsing takes time linear in the size of the text.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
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
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

class RegistryHive {
public:
  // An empty hive: the layout's first line and nothing else.
  RegistryHive();

  // Parses the text of a hive file; nullopt when it is not in the layout.
  static std::optional<RegistryHive> Parse(const QByteArray& text);
  QByteArray Serialize() const;

  // When a key appears more than once, its sections count as one; of values named alike (in any
  // letter case) the last one counts.
  const RegValue* FindValue(const QString& keyPath, const QString& name) const;
  bool HasKey(const QString& keyPath) const;
  // Creates the key when missing and sets the value, replacing one of the same name (whose
  // spelling stays). Setting a value to what it holds changes nothing; answers whether it changed.
  bool SetValue(const QString& keyPath, const RegValue& value);
  // Every key (as first spelled) with its values as FindValue answers them, in file order.
  void ForEachValue(const std::function<void(const QString& keyPath, const RegValue&)>& visit) const;

private:
  // One logical line of the text with its exact bytes (continuation lines and line end included).
  struct Entry {
    QByteArray raw;
    std::optional<RegValue> value;
  };
  // A "[path]" line and the entries up to the next one.
  struct Section {
    QString path;
    QByteArray raw;
    std::vector<Entry> entries;
  };
  struct ValueRef {
    int section;
    int entry;
  };
  struct KeyIndex {
    int firstSection;
    int lastSection;
    QHash<QString, ValueRef> values;  // by case-folded name
    std::vector<QString> order;       // case-folded names in first-seen order
  };

  void AddSection(const QString& path, QByteArray raw);
  void AddEntry(Entry entry);
  KeyIndex& IndexFor(const QString& path);

  std::vector<Entry> m_prologue;  // the first line, comments and blank lines before the first key
  std::vector<Section> m_sections;
  QHash<QString, KeyIndex> m_keys;  // by case-folded path
};
