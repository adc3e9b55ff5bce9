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
  const QString key = LyricKey(pos, m_lrcOffset);
  const qsizetype at = m_lrcText.indexOf(key);
  if (pos == s_lastLyricPos || at < 0) return;
  s_lastLyricPos = pos;
  // Every tick of the same tenth finds the same tag: show and speak its line only once.
  if (at == m_lastLyricMatch) return;
  m_lastLyricMatch = static_cast<int>(at);

  const QString line = LyricLineAt(m_lrcText, at, key.size());
  SetDlgItemText(IDC_LYRIC, line);
  if (m_readLrc != 0) m_speech.Speak(reinterpret_cast<const char16_t*>(line.utf16()), 0);
}
