/*
 * Parses registry export text into sections of entries, each entry keeping its raw bytes beside
 * any decoded value. AddSection and AddEntry append to these lists and maintain m_keys, which maps
 * case-folded key and value names to positions in them. Lookups go through that index, while
 * Serialize only joins the raw bytes. SetValue therefore has to change the raw line, the decoded
 * value and the index together. Positions are stored as indexes, so they survive a vector's
 * reallocation, but entries that hold values must not shift.
 */
#include "platform/registry/registry_hive.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/text/little_endian.h"

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// A value line whose hex data goes on in the next line when it ends with a backslash.
bool IsHexValueStart(const QString& line) {
  // The name is matched with its escapes, so a comment or a quoted string that merely ends in a
  // backslash does not swallow the next line.
  static const QRegularExpression hexValue(QStringLiteral(R"(^\s*(@|"(?:[^"\\]|\\.)*")=hex)"));
  return hexValue.match(line).hasMatch();
}

// Reads a quoted name starting at text[pos] == '"'; advances pos past the closing quote.
std::optional<QString> ReadQuoted(const QString& text, qsizetype* pos) {
  QString out;
  qsizetype i = *pos + 1;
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

// Blank text gives an empty array, which is valid data, while an empty part fails: "0a,ff" gives
// two bytes, "0a," gives nullopt. The two-digit limit keeps each number within a byte.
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
  static const char kDigits[] = "0123456789abcdef";
  QString out;
  out.reserve(data.size() * 3);
  for (qsizetype i = 0; i < data.size(); ++i) {
    if (i > 0) out += QLatin1Char(',');
    // Where char is signed, a byte such as 0xff would otherwise shift to a negative index into
    // kDigits.
    const uchar c = static_cast<uchar>(data[i]);
    out += QLatin1Char(kDigits[c >> 4]);
    out += QLatin1Char(kDigits[c & 0xf]);
  }
  return out;
}

// "AB" with terminate gives 41,00,42,00,00,00.
QByteArray Utf16Bytes(const QString& s, bool terminate) {
  QByteArray out;
  for (QChar c : s) AppendUtf16Le(&out, c.unicode());
  if (terminate) out.append(2, '\0');
  return out;
}

// A REG_SZ whose data is well-formed UTF-16 text with exactly one terminating zero can be
// written as "text"; anything else (a lone surrogate, say, which UTF-8 cannot carry) keeps its
// exact bytes as hex(1).
std::optional<QString> PlainString(const RegValue& v) {
  // ParseValue adds a terminator to quoted text, so only data that ends in one may be written that
  // way. 41,00,00,00 becomes "A", while 41,00 alone stays hex(1), or it would come back two bytes
  // longer.
  if (v.type != kRegSz || v.data.size() < 2 || v.data.size() % 2 != 0) return std::nullopt;
  QString s;
  for (qsizetype i = 0; i + 1 < v.data.size(); i += 2) {
    s += QChar(Utf16LeUnit(v.data[i], v.data[i + 1]));
  }
  if (!s.endsWith(QChar(0))) return std::nullopt;
  s.chop(1);
  // A line break inside the quotes would split the entry in two when the file is read again.
  if (s.contains(QChar(0)) || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
    return std::nullopt;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
    } else if (s[i].isSurrogate()) {
      return std::nullopt;
    }
  }
  return s;
}

// Takes one joined, trimmed line; nullopt makes Parse reject the whole text.
std::optional<RegValue> ParseValue(const QString& line) {
  RegValue v;
  qsizetype pos = 0;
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
    qsizetype p = 0;
    auto text = ReadQuoted(rest, &p);
    // Anything after the closing quote makes the line invalid.
    if (!text || p != rest.size()) return std::nullopt;
    v.type = kRegSz;
    v.data = Utf16Bytes(*text, true);
    return v;
  }
  if (rest.startsWith(QLatin1String("dword:"))) {
    const QString hex = rest.mid(6);
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    // Exactly eight digits are required: 000003e8 is 1000 and is stored as e8,03,00,00.
    if (!ok || hex.size() != 8) return std::nullopt;
    v.type = kRegDword;
    v.data = DwordLeBytes(value);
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
    const qsizetype close = rest.indexOf(QLatin1String("):"));
    if (close < 0) return std::nullopt;
    bool ok = false;
    // The type is hexadecimal too, and numbers outside RegType are kept. In "hex(1):41,00" close
    // is 5, so the type is the one character at 4 and the data starts at 7.
    const uint type = rest.mid(4, close - 4).toUInt(&ok, 16);
    auto bytes = ParseHexBytes(rest.mid(close + 2));
    if (!ok || !bytes) return std::nullopt;
    v.type = type;
    v.data = *bytes;
    return v;
  }
  return std::nullopt;
}

// The value's line as the player writes it, without a line end.
QByteArray RenderValue(const RegValue& v) {
  QString out = v.name.isEmpty() ? QStringLiteral("@") : Quote(v.name);
  out += QLatin1Char('=');
  // A dword whose data is not four bytes long falls through to the hex(4) form, which keeps its
  // length.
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
  return out.toUtf8();
}

// The line end of a raw line: a new line written after it uses the same one.
QByteArray LineEnd(const QByteArray& raw) {
  // Tested first, because "\r\n" also ends with '\n' and would lose its '\r'.
  if (raw.endsWith("\r\n")) return QByteArrayLiteral("\r\n");
  if (raw.endsWith('\n')) return QByteArrayLiteral("\n");
  return {};
}

// Ends raw with a line end (the file's last line may lack one) and answers that line end.
QByteArray TerminateLine(QByteArray* raw) {
  // Without this, a line added after an unterminated last line would run on in that same line.
  QByteArray end = LineEnd(*raw);
  if (end.isEmpty()) {
    end = QByteArrayLiteral("\n");
    raw->append(end);
  }
  return end;
}

// One physical line at pos: its text (without "\n" or "\r\n") and the offset after it.
QString ReadPhysicalLine(const QByteArray& bytes, qsizetype* pos) {
  // A last line without '\n' reaches to the end of the bytes, and *pos then equals their size,
  // which ends the loops in Parse.
  const qsizetype start = *pos;
  qsizetype end = bytes.indexOf('\n', start);
  *pos = end < 0 ? bytes.size() : end + 1;
  if (end < 0) end = bytes.size();
  qsizetype textEnd = end;
  if (textEnd > start && bytes[textEnd - 1] == '\r') --textEnd;
  return QString::fromUtf8(bytes.constData() + start, textEnd - start);
}

}  // namespace

RegistryHive::RegistryHive() {
  // SetValue takes m_prologue.back() without a check, so the prologue must hold at least this
  // line. A parsed hive meets the rule too, as its header is stored there.
  m_prologue.push_back(Entry{QByteArray(kHeader) + '\n', std::nullopt});
}

std::optional<RegistryHive> RegistryHive::Parse(const QByteArray& bytes) {
  RegistryHive hive;
  hive.m_prologue.clear();
  bool sawHeader = false;
  qsizetype pos = 0;
  while (pos < bytes.size()) {
    const qsizetype start = pos;
    QString line = ReadPhysicalLine(bytes, &pos);
    if (start == 0 && line.startsWith(QChar(0xfeff))) line.remove(0, 1);
    // Long hex data is wrapped over lines ending in a backslash; they join into one.
    if (line.endsWith(QLatin1Char('\\')) && IsHexValueStart(line)) {
      line.chop(1);
      while (pos < bytes.size()) {
        line += ReadPhysicalLine(bytes, &pos).trimmed();
        if (!line.endsWith(QLatin1Char('\\'))) break;
        line.chop(1);
      }
    }
    // Spans all the physical lines just joined, untrimmed, so Serialize gives the wrapping and any
    // byte order mark back.
    const QByteArray raw = bytes.mid(start, pos - start);
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
      hive.AddEntry(Entry{raw, std::nullopt});
      continue;
    }
    if (!sawHeader) {
      // Only blank lines and comments may come before the header.
      if (line != QLatin1String(kHeader)) return std::nullopt;
      sawHeader = true;
      hive.AddEntry(Entry{raw, std::nullopt});
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      // The length check rejects "[]", a section without a path.
      if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) return std::nullopt;
      hive.AddSection(line.mid(1, line.size() - 2), raw);
      continue;
    }
    if (hive.m_sections.empty()) return std::nullopt;
    auto value = ParseValue(line);
    if (!value) return std::nullopt;
    hive.AddEntry(Entry{raw, std::move(value)});
  }
  if (!sawHeader) return std::nullopt;
  return hive;
}

QByteArray RegistryHive::Serialize() const {
  // The sizes are summed first so that the output is allocated once.
  qsizetype size = 0;
  for (const Entry& e : m_prologue) size += e.raw.size();
  for (const Section& s : m_sections) {
    size += s.raw.size();
    for (const Entry& e : s.entries) size += e.raw.size();
  }
  QByteArray out;
  out.reserve(size);
  for (const Entry& e : m_prologue) out += e.raw;
  for (const Section& s : m_sections) {
    out += s.raw;
    for (const Entry& e : s.entries) out += e.raw;
  }
  return out;
}

RegistryHive::KeyIndex& RegistryHive::IndexFor(const QString& path) {
  // The caller must have added the section already. An existing key keeps its firstSection; the
  // reference returned holds only until m_keys changes.
  const int section = static_cast<int>(m_sections.size()) - 1;
  auto it = m_keys.find(path.toCaseFolded());
  if (it == m_keys.end()) it = m_keys.insert(path.toCaseFolded(), KeyIndex{section, section, {}, {}});
  return *it;
}

void RegistryHive::AddSection(const QString& path, QByteArray raw) {
  m_sections.push_back(Section{path, std::move(raw), {}});
  // For sections A, B, a the key "a" ends with firstSection 0 and lastSection 2.
  IndexFor(path).lastSection = static_cast<int>(m_sections.size()) - 1;
}

void RegistryHive::AddEntry(Entry entry) {
  if (m_sections.empty()) {
    m_prologue.push_back(std::move(entry));
    return;
  }
  Section& section = m_sections.back();
  if (entry.value) {
    KeyIndex& key = IndexFor(section.path);
    const QString name = entry.value->name.toCaseFolded();
    // A repeated name keeps its first place in order, while the insert below points it at the
    // newest entry. The entry index is the size before the push, thus the place the entry is about
    // to take.
    if (!key.values.contains(name)) key.order.push_back(name);
    key.values.insert(name, ValueRef{static_cast<int>(m_sections.size()) - 1,
                                     static_cast<int>(section.entries.size())});
  }
  section.entries.push_back(std::move(entry));
}

bool RegistryHive::HasKey(const QString& keyPath) const {
  return m_keys.contains(keyPath.toCaseFolded());
}

// The pointer leads into the hive's own entries, so it must not be kept across a SetValue.
const RegValue* RegistryHive::FindValue(const QString& keyPath, const QString& name) const {
  const auto key = m_keys.constFind(keyPath.toCaseFolded());
  if (key == m_keys.constEnd()) return nullptr;
  const auto ref = key->values.constFind(name.toCaseFolded());
  if (ref == key->values.constEnd()) return nullptr;
  return &*m_sections[ref->section].entries[ref->entry].value;
}

bool RegistryHive::SetValue(const QString& keyPath, const RegValue& value) {
  const QString folded = keyPath.toCaseFolded();
  auto key = m_keys.find(folded);
  if (key != m_keys.end()) {
    const auto ref = key->values.constFind(value.name.toCaseFolded());
    if (ref != key->values.constEnd()) {
      Entry& entry = m_sections[ref->section].entries[ref->entry];
      if (entry.value->type == value.type && entry.value->data == value.data) return false;
      entry.value->type = value.type;
      entry.value->data = value.data;
      // The old line end is read before raw is replaced. Hex data that was wrapped becomes a
      // single line.
      entry.raw = RenderValue(*entry.value) + LineEnd(entry.raw);
      return true;
    }
    // A new value goes after the last value of the key's last section, before the comments and
    // blank lines that end the section.
    Section& section = m_sections[key->lastSection];
    size_t at = section.entries.size();
    while (at > 0 && !section.entries[at - 1].value) --at;
    // With no value in the section, at is 0 and the new line goes right under the heading. This
    // pointer must be used before the insert, which can move the entries.
    QByteArray* before = at > 0 ? &section.entries[at - 1].raw : &section.raw;
    const QByteArray end = TerminateLine(before);
    // Only entries without a value lie from at onwards, so the shift leaves each stored ValueRef
    // correct.
    section.entries.insert(section.entries.begin() + static_cast<std::ptrdiff_t>(at),
                           Entry{RenderValue(value) + end, value});
    const QString name = value.name.toCaseFolded();
    key->order.push_back(name);
    key->values.insert(name, ValueRef{key->lastSection, static_cast<int>(at)});
    return true;
  }
  // A new key: a blank line and its section at the end of the text.
  QByteArray* last = &m_prologue.back().raw;
  if (!m_sections.empty()) {
    Section& s = m_sections.back();
    last = s.entries.empty() ? &s.raw : &s.entries.back().raw;
  }
  // Also done before anything is added, because AddEntry and AddSection can move the line that
  // last points to.
  const QByteArray end = TerminateLine(last);
  // The order counts: AddEntry appends to the newest section, so the blank line joins the previous
  // one (or the prologue) and the value joins the new key.
  AddEntry(Entry{end, std::nullopt});
  AddSection(keyPath, '[' + keyPath.toUtf8() + ']' + end);
  AddEntry(Entry{RenderValue(value) + end, value});
  return true;
}

void RegistryHive::ForEachValue(
    const std::function<void(const QString& keyPath, const RegValue&)>& visit) const {
  for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
    const auto found = m_keys.constFind(m_sections[s].path.toCaseFolded());
    // A repeated key is visited once, at its first section, with the values of all its sections.
    if (found->firstSection != s) continue;
    const KeyIndex& key = *found;
    for (const QString& name : key.order) {
      const ValueRef ref = key.values[name];
      // With "V" set to 1 and later "v" set to 2, there is one visit, in the first one's place,
      // carrying 2. A key without values gets no visit.
      visit(m_sections[s].path, *m_sections[ref.section].entries[ref.entry].value);
    }
  }
}
