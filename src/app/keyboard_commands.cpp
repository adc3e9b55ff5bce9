// Keyboard pre-processing of the player window (hotkeys, Esc, accelerators) and the actions of
// the global hotkeys.
#include <QKeyEvent>
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "hotkeys/hook_platform.h"
#include "hotkeys/hotkey_event.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "res/resources.h"

namespace {

constexpr unsigned kBeepType = 0x4C;

// The virtual-key code of a Qt key; 0 for keys without one.
int VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_Insert: return kVkInsert;
    case Qt::Key_Delete: return kVkDelete;
    case Qt::Key_Return: case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Tab: case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_Backspace: return kVkBack;
    default: return 0;
  }
}

// The keys that open the window menu: Shift+F10, the Menu key and Alt+Space.
bool IsWindowMenuKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier) || key.key() == Qt::Key_Menu ||
         (key.key() == Qt::Key_Space && mods == Qt::AltModifier);
}

}  // namespace

bool CXQPlayerDlg::PreTranslateMessage(QObject* target, QEvent* event) {
  // Only what is meant for the player window or one of its controls.
  if (target != this &&
      !(target->isWidgetType() && isAncestorOf(static_cast<QWidget*>(target))))
    return false;

  // 1. A global hotkey: its action, and the event goes on.
  if (event->type() == HotkeyEvent::EventType()) {
    OnHotkey(static_cast<HotkeyEvent*>(event)->id());
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);

  // 2. Esc never closes the player, whichever control has the focus.
  if (key->key() == Qt::Key_Escape) return true;

  // 3. Accelerators come before the controls' own keys: Space is always command 1.
  if (m_hAccel) {
    int vk = VirtualKeyOf(key->key());
    // A letter of a non-Latin layout: the Latin letter the key carries in another layout.
    if (vk == 0 && m_services.hookPlatform)
      vk = static_cast<int>(m_services.hookPlatform->VirtualKeyOfKeycode(key->nativeScanCode()));
    const Qt::KeyboardModifiers mods = key->modifiers();
    for (const AcceleratorEntry& a : m_hAccel->entries) {
      if (vk != a.virtualKey || a.alt != mods.testFlag(Qt::AltModifier) ||
          a.control != mods.testFlag(Qt::ControlModifier) ||
          a.shift != mods.testFlag(Qt::ShiftModifier))
        continue;
      OnCommand(a.command);
      return true;
    }
  }

  // 4. The dialog's own keys: the window menu, then Tab, Shift+Tab, Enter on the focused button.
  if (IsWindowMenuKey(*key)) {
    OpenWindowMenu();
    return true;
  }
  return false;
}

void CXQPlayerDlg::OnHotkey(unsigned id) {
  if (const PlayerAction* action = FindPlayerAction(id)) {
    if (action->speaksAnswer) ActOnSongInfo(m_songInfo.AnswerAsked());
    (this->*action->run)();
  }
  NotifyStateChanged();
}

void CXQPlayerDlg::RunAction(PlayerActionId id) { OnHotkey(static_cast<unsigned>(id)); }

void CXQPlayerDlg::OnShowHide() {
  if (m_hidden == 0 && isVisible()) {
    hide();
    m_hidden = 1;
    m_speech.Speak(u"窗口已隐藏", 0);  // a hidden window is gone without a word otherwise
  } else {
    show();
    raise();
    activateWindow();
    m_hidden = 0;
  }
  m_settings.WriteRegInt(QStringLiteral("ShowWindow"), m_hidden);
}

void CXQPlayerDlg::OnNextOutputDevice() {
  if (const char16_t* device = m_speech.SwitchDevice(1)) m_speech.Speak(device, 0);
}

namespace {

void StoreSpeechSpeed(CMorvSAPI& speech, RegistryStore& settings) {
  int speed = 0;
  if (speech.GetSpeed(&speed)) settings.WriteRegInt(QStringLiteral("VoiceSpeed"), speed);
}

void StoreSpeechVolume(CMorvSAPI& speech, RegistryStore& settings) {
  int volume = 0;
  if (speech.GetVolume(&volume)) settings.WriteRegInt(QStringLiteral("VoiceVolume"), volume);
}

}  // namespace

void CXQPlayerDlg::OnSpeechFaster() {
  m_speech.SpeedUp();
  StoreSpeechSpeed(m_speech, m_settings);
}

void CXQPlayerDlg::OnSpeechSlower() {
  m_speech.SpeedDown();
  StoreSpeechSpeed(m_speech, m_settings);
}

void CXQPlayerDlg::OnSpeechLouder() {
  m_speech.VolumeUp();
  StoreSpeechVolume(m_speech, m_settings);
}

void CXQPlayerDlg::OnSpeechSofter() {
  m_speech.VolumeDown();
  StoreSpeechVolume(m_speech, m_settings);
}

void CXQPlayerDlg::OnNextVoice() {
  // The new voice says its own name at volume 90; the stored speech volume stays.
  m_speech.SwitchVoice(1);
  m_speech.SetVolume(90);
  if (const char16_t* name = m_speech.GetVoiceName()) m_speech.Speak(name, 0);
  m_settings.WriteRegVoiceName(m_speech.GetVoiceName());
}

void CXQPlayerDlg::OnReadLyrics() {
  m_readLrc = m_readLrc != 0 ? 0 : 1;
  m_speech.Speak(m_readLrc != 0 ? u"歌词朗读开" : u"歌词朗读关", 0);
  m_settings.WriteRegInt(QStringLiteral("ReadLrc"), m_readLrc);
}

void CXQPlayerDlg::OnLyricsLater() { StepLyricOffset(-1); }

void CXQPlayerDlg::OnLyricsEarlier() { StepLyricOffset(1); }

// The lyric offset moves by one second each way, without bound and never stored; 1 is the
// neutral offset the keys come back to, said with a beep.
void CXQPlayerDlg::StepLyricOffset(int step) {
  m_lrcOffset = static_cast<int>(static_cast<unsigned>(m_lrcOffset) + static_cast<unsigned>(step));
  const char16_t* text = step < 0 ? u"歌词时间加" : u"歌词时间减";
  if (m_lrcOffset == 1) {
    Beep();
    text = u"歌词时间恢复";
  }
  m_speech.Speak(text, 0);
}

// The quit action: no more ticks, no more hotkeys (held keys released), the dialog ends with
// result 0 and with it the program, and a beep says so.
void CXQPlayerDlg::OnQuit() {
  m_timer->stop();
  RemoveKeyboardHook();
  done(0);
  Beep();
}

void CXQPlayerDlg::Beep() {
  if (m_services.beep) m_services.beep(kBeepType);
}

void CXQPlayerDlg::LoadAccelerators() { m_hAccel = LoadAcceleratorTable(IDR_ACCELERATOR); }

void CXQPlayerDlg::RegisterGlobalHotkeys() {
  if (!InstallKeyboardHook(m_services.hookPlatform)) return;
  for (const PlayerAction& action : PlayerActions()) {
    const HotkeyKeys& k = action.keys;
    AddGlobalHotkey(this, static_cast<int>(action.id), k.key1, k.key2, k.key3);
  }
}
