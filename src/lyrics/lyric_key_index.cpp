// The lyric key index: every key start in the text, keyed by the numbers it spells.
#include "lyrics/lyric_key_index.h"

#include <algorithm>
#include <tuple>

namespace {

// A number exactly as "%02d" writes it: two digits (a leading zero below 10), three or more digits
// without a leading zero, or a minus sign and digits without a leading zero (-5 is "-5").
// Reads from i up to the stop character; answers the position of stop, or -1.
qsizetype ReadField(const QString& text, qsizetype i, char16_t stop, int64_t* value) {
  const qsizetype start = i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (negative) ++i;
  const qsizetype digitsAt = i;
  int64_t v = 0;
  // Twelve digits are far past any key a 32-bit position can make.
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - digitsAt < 12)
    v = v * 10 + (text[i++].unicode() - u'0');
  const qsizetype digits = i - digitsAt;
  if (i >= text.size() || text[i] != stop || digits == 0) return -1;
  const bool leadingZero = text[digitsAt] == u'0';
  const bool canonical = negative ? !leadingZero : (digits == 2 || (digits > 2 && !leadingZero));
  if (!canonical || (negative && i - start < 2)) return -1;
  *value = negative ? -v : v;
  return i;
}

auto KeyOf(int64_t minutes, int seconds, int tenths) { return std::tuple(minutes, seconds, tenths); }

}  // namespace

void LyricKeyIndex::Build(const QString& text) {
  m_text = text;
  m_built = true;
  m_entries.clear();
  for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
    int64_t minutes = 0, seconds = 0;
    qsizetype i = ReadField(text, at + 1, u':', &minutes);
    if (i < 0) continue;
    i = ReadField(text, i + 1, u'.', &seconds);
    if (i < 0 || seconds < -59 || seconds > 59) continue;  // keys hold seconds % 60 only
    // Tenths: one digit, or a minus sign and one digit (a negative position).
    qsizetype k = i + 1;
    const bool negative = k < text.size() && text[k] == u'-';
    if (negative) ++k;
    if (k >= text.size() || text[k] < u'0' || text[k] > u'9') continue;
    const int digit = text[k].unicode() - u'0';
    if (negative && digit == 0) continue;
    m_entries.push_back({minutes, static_cast<int>(seconds), negative ? -digit : digit, at, k + 1 - at});
  }
  // One entry per key: the first occurrence in the text (positions were pushed in text order).
  std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
    return KeyOf(a.minutes, a.seconds, a.tenths) < KeyOf(b.minutes, b.seconds, b.tenths);
  });
  m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                              [](const Entry& a, const Entry& b) {
                                return KeyOf(a.minutes, a.seconds, a.tenths) ==
                                       KeyOf(b.minutes, b.seconds, b.tenths);
                              }),
                  m_entries.end());
  m_entries.shrink_to_fit();
}

LyricKeyIndex::Match LyricKeyIndex::Find(int positionMs, int offsetSeconds) const {
  // The same numbers LyricKey formats: whole seconds plus the offset, the position's own tenths.
  const int64_t s = positionMs / 1000 + int64_t{offsetSeconds};
  const auto key = KeyOf(s / 60, static_cast<int>(s % 60), (positionMs % 1000) / 100);
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, [](const Entry& e, const auto& k) {
    return KeyOf(e.minutes, e.seconds, e.tenths) < k;
  });
  if (it == m_entries.end() || KeyOf(it->minutes, it->seconds, it->tenths) != key) return {};
  return {it->at, it->keyLength};
}

void LyricKeyIndex::Clear() {
  m_text.clear();
  m_built = false;
  m_entries.clear();
  m_entries.shrink_to_fit();
}
