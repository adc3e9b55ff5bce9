// Where the lyric step's search key first occurs in a lyric text, looked up instead of searched.
// Built once per lyric text; answers exactly what text.indexOf(LyricKey(position, offset)) answers.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class LyricKeyIndex {
public:
  // Where the key for a position (ms) and an offset (whole seconds) first occurs in the text.
  struct Match {
    qsizetype at = -1;       // -1: the key does not occur
    qsizetype keyLength = 0; // the key's length in characters
  };

  // Indexes every place where a key could start: "[", minutes, ":", seconds, ".", tenths, each
  // number as "%02d" or "%d" writes it. Keeps a shared copy of the text, no second buffer.
  void Build(const QString& text);

  // True when the index was built from this very text: the same buffer of the same size. The copy
  // kept here shares that buffer, so any change to the text moves it to a buffer of its own.
  bool IsBuiltFrom(const QString& text) const {
    return m_built && text.constData() == m_text.constData() && text.size() == m_text.size();
  }

  Match Find(int positionMs, int offsetSeconds) const;

  // Drops the text and the entries.
  void Clear();

private:
  struct Entry {
    int64_t minutes;
    int seconds;
    int tenths;
    qsizetype at;
    qsizetype keyLength;
  };
  QString m_text;
  bool m_built = false;
  std::vector<Entry> m_entries;  // sorted by key; one entry per key, its first occurrence
};
