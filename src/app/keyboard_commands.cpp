// Keyboard pre-processing of the player window (hotkeys, Esc, accelerators) and the actions of
// the 21 global hotkeys.
#include <QKeyEvent>
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "hotkeys/hook_platform.h"
#include "hotkeys/hotkey_event.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/player_hotkeys.h"
#include "hotkeys/virtual_keys.h"
#include "platform/beep/message_beep.h"
#include "platform/keyboard/key_source_x11.h"
#include "platform/registry/registry_store.h"
#include "res/resources.h"

namespace {

constexpr unsigned kBeepType = 0x4C;
constexpr unsigned kLastHotkeyId = kLastPlayerHotkeyId;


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

const char16_t* Utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

}  // namespace

bool CXQPlayerDlg::PreTranslateMessage(QObject* target, QEvent* event) {
  // Only what is meant for the player window or one of its controls.
  if (target != this &&
      !(target->isWidgetType() && isAncestorOf(static_cast<QWidget*>(target))))
    return false;

  // 1. A global hotkey: its action, and the event goes on.
  if (event->type() == HotkeyEvent::EventType()) {
    const unsigned id = static_cast<HotkeyEvent*>(event)->id();
    if (id <= kLastHotkeyId) OnHotkey(id);
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);

  // 2. Esc never closes the player, whichever control has the focus.
  if (key->key() == Qt::Key_Escape) return true;

  // 3. Accelerators come before the controls' own keys: Space is always command 1.
  if (m_hAccel) {
    const int vk = VirtualKeyOf(key->key());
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

  // 4. The dialog's own keys: Tab, Shift+Tab, Enter on the focused button.
  return false;
}

void CXQPlayerDlg::OnHotkey(unsigned id) {
  switch (id) {
    case 0: OnFastForward(); break;
    case 1: OnRewind(); break;
    case 2: OnVolumeUp(); break;
    case 3: OnVolumeDown(); break;
    case 4: OnChooseFiles(); break;
    case 5: OnPlayMode(); break;
    case 6: RunQuit(); break;
    case 7: OnPlayPause(); break;
    case 8: OnStop(); break;
    case 9:
      if (m_hidden == 0 && isVisible()) {
        hide();
        m_hidden = 1;
      } else {
        show();
        raise();
        activateWindow();
        m_hidden = 0;
      }
      WriteRegInt(QStringLiteral("ShowWindow"), m_hidden);
      break;
    case 10:
      if (const char16_t* device = m_speech.SwitchDevice(1)) m_speech.Speak(device, 0);
      break;
    case 11:
    case 12: {
      if (id == 11) m_speech.SpeedUp();
      else m_speech.SpeedDown();
      int speed = 0;
      if (m_speech.GetSpeed(&speed)) WriteRegInt(QStringLiteral("VoiceSpeed"), speed);
      break;
    }
    case 13:
    case 14: {
      if (id == 13) m_speech.VolumeUp();
      else m_speech.VolumeDown();
      int volume = 0;
      if (m_speech.GetVolume(&volume)) WriteRegInt(QStringLiteral("VoiceVolume"), volume);
      break;
    }
    case 15:
      // The new voice says its own name at volume 90; the stored speech volume stays.
      m_speech.SwitchVoice(1);
      m_speech.SetVolume(90);
      if (const char16_t* name = m_speech.GetVoiceName()) m_speech.Speak(name, 0);
      WriteRegVoiceName(m_speech.GetVoiceName());
      break;
    case 16: {
      QString text;
      if (m_readLrc != 0) {
        m_readLrc = 0;
        text = QStringLiteral("歌词朗读关");
      } else {
        m_readLrc = 1;
        text = QStringLiteral("歌词朗读开");
      }
      m_speech.Speak(Utf16(text), 0);
      WriteRegInt(QStringLiteral("ReadLrc"), m_readLrc);
      break;
    }
    case 17:
    case 18: {
      // No bound either way; 1 is the neutral offset the keys come back to.
      m_lrcOffset = static_cast<int>(static_cast<unsigned>(m_lrcOffset) + (id == 17 ? -1u : 1u));
      QString text;
      if (m_lrcOffset == 1) {
        MessageBeep(kBeepType);
        text = QStringLiteral("歌词时间恢复");
      } else {
        text = id == 17 ? QStringLiteral("歌词时间加") : QStringLiteral("歌词时间减");
      }
      m_speech.Speak(Utf16(text), 0);
      break;
    }
    case 19: OnPrevSong(); break;
    case 20: OnNextSong(); break;
    default: break;
  }
}

// The quit hotkey: no more ticks, no more hotkeys (held keys released), the dialog ends with
// result 0 and with it the program, and a beep says so.
void CXQPlayerDlg::RunQuit() {
  m_timer->stop();
  RemoveKeyboardHook();
  done(0);
  MessageBeep(kBeepType);
}

void CXQPlayerDlg::LoadAccelerators() { m_hAccel = LoadAcceleratorTable(IDR_ACCELERATOR); }

void CXQPlayerDlg::RegisterGlobalHotkeys() {
  // The X11 key source unless another key source was chosen (tests choose a fake).
  if (!GetHookPlatform()) SetHookPlatform(X11KeySource());
  for (unsigned id = 0; id <= kLastHotkeyId; ++id) {
    const HotkeyKeys& k = kPlayerHotkeys[id];
    AddGlobalHotkey(this, static_cast<int>(id), k.key1, k.key2, k.key3);
  }
}
