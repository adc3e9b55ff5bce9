// Keyboard pre-processing and the hotkey actions (filled in with the keyboard work).
#include "app/xqplayer_dlg.h"

bool CXQPlayerDlg::PreTranslateMessage(QObject*, QEvent*) { return false; }
void CXQPlayerDlg::OnHotkey(unsigned) {}
void CXQPlayerDlg::LoadAccelerators() {}
void CXQPlayerDlg::RegisterGlobalHotkeys() {}
