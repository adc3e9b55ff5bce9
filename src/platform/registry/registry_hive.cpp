#include "platform/registry/registry_hive.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// Joins lines continued with a trailing backslash: long hex data is wrapped that way.
QStringList LogicalLines(const QString& text) {
  static const QRegularExpression hexValue(QStringLiteral(R"(^\s*(@|"(?:[^"\\]|\\.)*")=hex)"));
  QStringList out;
  QString pending;
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!pending.isEmpty()) line = pending + line.trimmed();
    pending.clear();
    if (line.endsWith(QLatin1Char('\\')) && hexValue.match(line).hasMatch()) {
      pending = line.chopped(1);
      continue;
    }
    out.push_back(line);
  }
  if (!pending.isEmpty()) out.push_back(pending);
  return out;
}

// Reads a quoted name starting at text[pos] == '"'; advances pos past the closing quote.
std::optional<QString> ReadQuoted(const QString& text, int* pos) {
  QString out;
  int i = *pos + 1;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\')) {
      if (i + 1 >= text.size()) return std::nullopt;
      out += text[i + 1];
      i += 2;
      continue;
    }
    if (c == QLatin1Char('"')) {
      *pos = i + 1;
      return out;
    }
    out += c;
    ++i;
  }
  return std::nullopt;
}

QString Quote(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
    out += c;
  }
  out += QLatin1Char('"');
  return out;
}

std::optional<QByteArray> ParseHexBytes(const QString& s) {
  QByteArray out;
  const QString trimmed = s.trimmed();
  if (trimmed.isEmpty()) return out;
  for (const QString& part : trimmed.split(QLatin1Char(','))) {
    bool ok = false;
    const QString byte = part.trimmed();
    if (byte.isEmpty() || byte.size() > 2) return std::nullopt;
    const uint v = byte.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    out.append(static_cast<char>(v));
  }
  return out;
}

QString HexBytes(const QByteArray& data) {
  QStringList parts;
  for (char c : data) parts << QStringLiteral("%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
  return parts.join(QLatin1Char(','));
}

QByteArray Utf16Bytes(const QString& s, bool terminate) {
  QByteArray out;
  for (QChar c : s) {
    out.append(static_cast<char>(c.unicode() & 0xff));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  if (terminate) out.append(2, '\0');
  return out;
}

// A REG_SZ whose data is text with exactly one terminating zero can be written as "text";
// anything else keeps its exact bytes as hex(1).
std::optional<QString> PlainString(const RegValue& v) {
  if (v.type != kRegSz || v.data.size() < 2 || v.data.size() % 2 != 0) return std::nullopt;
  QString s;
  for (int i = 0; i + 1 < v.data.size(); i += 2) {
    const char16_t u = static_cast<uchar>(v.data[i]) | (static_cast<uchar>(v.data[i + 1]) << 8);
    s += QChar(u);
  }
  if (!s.endsWith(QChar(0))) return std::nullopt;
  s.chop(1);
  if (s.contains(QChar(0)) || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
    return std::nullopt;
  return s;
}

std::optional<RegValue> ParseValue(const QString& line) {
  RegValue v;
  int pos = 0;
  if (line.startsWith(QLatin1Char('@'))) {
    pos = 1;
  } else {
    auto name = ReadQuoted(line, &pos);
    if (!name) return std::nullopt;
    v.name = *name;
  }
  if (pos >= line.size() || line[pos] != QLatin1Char('=')) return std::nullopt;
  const QString rest = line.mid(pos + 1).trimmed();
  if (rest.startsWith(QLatin1Char('"'))) {
    int p = 0;
    auto text = ReadQuoted(rest, &p);
    if (!text || p != rest.size()) return std::nullopt;
    v.type = kRegSz;
    v.data = Utf16Bytes(*text, true);
    return v;
  }
  if (rest.startsWith(QLatin1String("dword:"))) {
    const QString hex = rest.mid(6);
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok || hex.size() != 8) return std::nullopt;
    v.type = kRegDword;
    for (int i = 0; i < 4; ++i) v.data.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return v;
  }
  if (rest.startsWith(QLatin1String("hex:"))) {
    auto bytes = ParseHexBytes(rest.mid(4));
    if (!bytes) return std::nullopt;
    v.type = kRegBinary;
    v.data = *bytes;
    return v;
  }
  if (rest.startsWith(QLatin1String("hex("))) {
    const int close = rest.indexOf(QLatin1String("):"));
    if (close < 0) return std::nullopt;
    bool ok = false;
    const uint type = rest.mid(4, close - 4).toUInt(&ok, 16);
    auto bytes = ParseHexBytes(rest.mid(close + 2));
    if (!ok || !bytes) return std::nullopt;
    v.type = type;
    v.data = *bytes;
    return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RegistryHive> RegistryHive::Parse(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
  RegistryHive hive;
  bool sawHeader = false;
  RegKey* current = nullptr;
  for (const QString& raw : LogicalLines(text)) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (!sawHeader) {
      if (line != QLatin1String(kHeader)) return std::nullopt;
      sawHeader = true;
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) return std::nullopt;
      const QString path = line.mid(1, line.size() - 2);
      current = hive.FindKey(path);
      if (!current) {
        hive.m_keys.push_back(RegKey{path, {}});
        current = &hive.m_keys.back();
      }
      continue;
    }
    if (!current) return std::nullopt;
    auto value = ParseValue(line);
    if (!value) return std::nullopt;
    hive.SetValue(current->path, *value);
  }
  if (!sawHeader) return std::nullopt;
  return hive;
}

QByteArray RegistryHive::Serialize() const {
  QString out = QLatin1String(kHeader) + QStringLiteral("\n");
  for (const RegKey& key : m_keys) {
    out += QStringLiteral("\n[%1]\n").arg(key.path);
    for (const RegValue& v : key.values) {
      out += v.name.isEmpty() ? QStringLiteral("@") : Quote(v.name);
      out += QLatin1Char('=');
      if (v.type == kRegDword && v.data.size() == 4) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) value |= quint32(static_cast<uchar>(v.data[i])) << (8 * i);
        out += QStringLiteral("dword:%1").arg(value, 8, 16, QLatin1Char('0'));
      } else if (auto plain = PlainString(v)) {
        out += Quote(*plain);
      } else if (v.type == kRegBinary) {
        out += QStringLiteral("hex:") + HexBytes(v.data);
      } else {
        out += QStringLiteral("hex(%1):").arg(v.type, 0, 16) + HexBytes(v.data);
      }
      out += QLatin1Char('\n');
    }
  }
  return out.toUtf8();
}

RegKey* RegistryHive::FindKey(const QString& keyPath) {
  for (RegKey& key : m_keys)
    if (key.path.compare(keyPath, Qt::CaseInsensitive) == 0) return &key;
  return nullptr;
}

const RegKey* RegistryHive::FindKey(const QString& keyPath) const {
  return const_cast<RegistryHive*>(this)->FindKey(keyPath);
}

bool RegistryHive::HasKey(const QString& keyPath) const { return FindKey(keyPath) != nullptr; }

const RegValue* RegistryHive::FindValue(const QString& keyPath, const QString& name) const {
  const RegKey* key = FindKey(keyPath);
  if (!key) return nullptr;
  for (const RegValue& v : key->values)
    if (v.name.compare(name, Qt::CaseInsensitive) == 0) return &v;
  return nullptr;
}

void RegistryHive::SetValue(const QString& keyPath, const RegValue& value) {
  RegKey* key = FindKey(keyPath);
  if (!key) {
    m_keys.push_back(RegKey{keyPath, {}});
    key = &m_keys.back();
  }
  for (RegValue& v : key->values) {
    if (v.name.compare(value.name, Qt::CaseInsensitive) == 0) {
      v.type = value.type;
      v.data = value.data;
      return;
    }
  }
  key->values.push_back(value);
}
