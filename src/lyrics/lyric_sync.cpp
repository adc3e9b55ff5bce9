// The lyric step of the timer tick: the line whose time tag matches the play position is shown
// and, with read-aloud on, spoken.
#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "playback/mci_text.h"
#include "res/resources.h"

void CXQPlayerDlg::StepLyrics() {
  // The position at which a tag was last found; kept for the whole run.
  static int s_lastLyricPos = 0;

  const int pos = MciTextToInt(m_mciBuf);
  // The first occurrence of the key LyricKey(pos, m_lrcOffset), looked up in the text's index.
  if (!m_lyricIndex.IsBuiltFrom(m_lrcText)) m_lyricIndex.Build(m_lrcText);
  const LyricKeyIndex::Match match = m_lyricIndex.Find(pos, m_lrcOffset);
  const qsizetype at = match.at;
  // m_lastLyricMatch: the tag found by the ticks of the current tenth of a second, whose line is
  // shown and spoken once; a tick that finds no tag ends that tenth, so the line shows again when
  // its tag is reached anew (after a rewind, say).
  if (at < 0) m_lastLyricMatch = -1;
  if (pos == s_lastLyricPos || at < 0) return;
  s_lastLyricPos = pos;
  if (at == m_lastLyricMatch) return;
  // Lines belong to a playing song: a stopped position (after stop, at the end of a song or of
  // the list) shows and speaks nothing; the line comes when the song plays on.
  if (QuerySound(u"mode") != u"playing") return;
  m_lastLyricMatch = static_cast<int>(at);

  const QString line = LyricLineAt(m_lrcText, at, match.keyLength);
  SetDlgItemText(IDC_LYRIC, line);
  if (m_readLrc != 0) SpeakLyricLine(line);
}
