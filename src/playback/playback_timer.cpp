// The timer tick: notices the end of a song, moves on by the play mode, runs the lyric step.
#include <QListWidget>

#include "app/xqplayer_dlg.h"
#include "playback/mci_text.h"
#include "res/resources.h"

char16_t g_lengthBuf[256] = {};

namespace {

// Asks for position and length into their answer buffers and keeps them, typed, for observers.
void PollPlace(CXQPlayerDlg* dlg) {
  dlg->SendMci(QStringLiteral("status sound position"), dlg->m_mciBuf, kMciBufLen);
  dlg->SendMci(QStringLiteral("status sound length"), g_lengthBuf, kMciBufLen);
  dlg->m_positionMs = MciTextToMs(dlg->m_mciBuf);
  dlg->m_lengthMs = MciTextToMs(g_lengthBuf);
}

}  // namespace

void CXQPlayerDlg::OnTimer() {
  const int n = m_list->count();
  PollPlace(this);

  // The device gives no notice of a song's end: a song at its end answers its length as position.
  // A song that could not open counts as ended at once and is passed over.
  const bool unplayable = m_passOverStep != 0 && MciTextIsEmpty(g_lengthBuf);
  if (unplayable || (!MciTextIsEmpty(g_lengthBuf) && MciTextEquals(m_mciBuf, g_lengthBuf))) {
    if (unplayable) ReportUnplayableSong();
    if (unplayable && n != 0) {
      PassOverUnplayableSong(n);
    } else if (unplayable) {  // the list was emptied: nothing to pass on to
      m_passOverStep = 0;
      m_failedInRow = 0;
    } else if (n != 0) {
      switch (m_playMode) {
        case kPlaySequential:  // stop after the last song
          SendMci(QStringLiteral("close sound"));
          if (m_curIndex == n - 1) {
            m_curIndex = 0;
          } else {
            ++m_curIndex;
            PlayItem(m_curIndex);
            SetPlayCaption(kCaptionPause);
          }
          break;
        case kPlayRepeatOne:  // the open inside PlayItem fails and the open song starts again
          SeekToStartPlace();
          PlayItem(m_curIndex);
          SetPlayCaption(kCaptionPause);
          break;
        case kPlayRepeatList: {
          SendMci(QStringLiteral("close sound"));
          int next = m_curIndex == n - 1 ? 0 : m_curIndex + 1;
          if (next >= n) next = 0;
          m_curIndex = next;
          PlayItem(m_curIndex);
          SetPlayCaption(kCaptionPause);
          break;
        }
        default:
          break;
      }
    }
    PollPlace(this);
    // While a song that could not open waits to be passed over, the list still plays on.
    if (MciTextIsEmpty(m_mciBuf) && m_passOverStep == 0) SetPlayCaption(kCaptionPlay);
  }
  WatchStation();
  StepLyrics();
  KeepSession();
}
