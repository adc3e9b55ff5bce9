// The player window's keyboard work, offscreen: the hotkey actions with their handlers, spoken
// texts, beeps and stored settings; the hook's hotkeys reaching the window through the event
// loop; Esc swallowed; the accelerators (Space is play/pause from any control); quit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

#include "app/xqplayer_dlg.h"
#include "hotkeys/hook_platform.h"
#include "hotkeys/hotkey_event.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "platform/registry/registry_store.h"
#include "playback/player_fixture.h"
#include "res/resources.h"
#include "support/fake_hook_platform.h"
#include "support/temp_env.h"

namespace {

using xqtest::Player;

// Fixture of the keyboard tests. It owns the fake key source, the recorded beeps and the clock of
// the fed key events. The players a test makes borrow these, so each player has to be gone before
// the fixture is; a Player local to the test body ensures that.
class KeyboardCommandsTest : public ::testing::Test {
protected:
  // The hook works on process-wide state such as g_hotkeys, so it is reset on both sides of a
  // test; otherwise one test's registrations or held keys could reach the next.
  void SetUp() override { ResetKeyboardHookState(); }
  void TearDown() override { ResetKeyboardHookState(); }

  // A player whose global hotkeys go through the fake key source and whose beeps are recorded.
  xqtest::PlayerOptions Options(bool withSpeech = false) {
    // The player gets a pointer to hooks and a callback that captures this, not copies, which is
    // how a test can read released keys and beeps after the player has acted.
    return {.withSpeech = withSpeech,
            .hooks = &hooks,
            .beep = [this](unsigned type) { beeps.push_back(type); }};
  }

  // A key going down through the hook, as the key source would feed it.
  void HookKeyDown(unsigned vk, uint32_t flags = 0) {
    // The key joins the held set before the hook is called, so the key source already agrees with
    // the event while the hook handles it.
    hooks.down.insert(vk);
    KeyHookEvent e;
    e.vkCode = vk;
    e.flags = flags;
    // Each event is stamped later than the one before it, the first with 101, so presses and
    // releases have a strict order in time.
    e.time = ++time;
    KeyboardHookProc(0, kMsgKeyDown, &e);
  }
  void HookKeyUp(unsigned vk) {
    hooks.down.erase(vk);
    KeyHookEvent e;
    e.vkCode = vk;
    e.time = ++time;
    KeyboardHookProc(0, kMsgKeyUp, &e);
  }

  xqtest::FakeHookPlatform hooks;
  std::vector<unsigned> beeps;
  uint32_t time = 100;
};

// Reads a setting into a variable preset with the fallback, so a value that was not stored comes
// back as -999, which the tests use to show that nothing was written.
int StoredInt(const char* name, int fallback = -999) {
  int32_t value = fallback;
  xqtest::Settings().ReadRegInt(QString::fromLatin1(name), &value);
  return value;
}

// Waits for pending writes before reading, as a setting just changed might not be in the file yet.
// A file that cannot be opened gives the same empty text as no settings at all.
QString HiveText() {
  xqtest::SettleWrites();
  QFile f(xqtest::HivePath());
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Sends a key press and release to a control, as the event loop would deliver them.
void TypeKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  // sendEvent delivers synchronously, so the handlers have run when TypeKey returns; only what
  // they post themselves still needs the event loop.
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

// Two songs, the first playing at 20 s, the window shown.
void StartTwoSongs(Player& p) {
  p.AddSong("/music/a.mp3", 60000);
  p.AddSong("/music/b.mp3", 60000);
  p.Choose({"/music/a.mp3", "/music/b.mp3"});
  p.Tick(20000);
  p.dlg().show();
  // Throws away the commands that opened and started the song, so a later TakeLog holds only what
  // the tested key or command caused.
  p.TakeLog();
}

// What a command leaves behind: the device's actions, captions, current song, stored settings.
struct Outcome {
  std::vector<std::string> log;
  QString playCaption, modeCaption;
  int curIndex;
  QString hive;
  // The defaulted comparison covers every member, so a field added to Outcome is compared without
  // further work.
  bool operator==(const Outcome&) const = default;
};

// Runs one action on a new player brought to the same start state and returns what it left behind.
// Two ways of giving a command can then be compared without the first run affecting the second.
Outcome RunOnPlayer(const std::function<void(Player&)>& action) {
  Player p;
  StartTwoSongs(p);
  action(p);
  p.AwaitListing();  // the choose-file command's songs
  p.AwaitOpen();
  // A braced list is evaluated from left to right and before p is destroyed, so the log, captions
  // and index come from the living window and the settings file is read last.
  return {p.TakeLog(), p.Text(IDC_PLAY), p.Text(IDC_PLAYMODE), p.dlg().m_curIndex, HiveText()};
}

TEST_F(KeyboardCommandsTest, HotkeysOfButtonsDoExactlyWhatAClickDoes) {
  struct {
    unsigned hotkey;
    int button;
  } const cases[] = {
      {0, IDC_FASTFORWARD}, {1, IDC_REWIND}, {2, IDC_VOLUP},    {3, IDC_VOLDOWN},
      {4, IDC_CHOOSE},      {5, IDC_PLAYMODE}, {7, IDC_PLAY},    {8, IDC_STOP},
      {19, IDC_PREV},       {20, IDC_NEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("hotkey " + std::to_string(c.hotkey));
    // Hotkey and click each get their own player; on a shared one the second would start from the
    // state the first left, for example play mode 1 instead of 0.
    const Outcome byHotkey = RunOnPlayer([&](Player& p) { p.dlg().OnHotkey(c.hotkey); });
    const Outcome byClick = RunOnPlayer([&](Player& p) {
      static_cast<QPushButton*>(p.dlg().GetDlgItem(c.button))->click();
    });
    EXPECT_EQ(byClick, byHotkey);
    // Guards against an empty comparison: two runs that both did nothing would be equal too. At
    // least one of log, settings, index or mode caption has to differ from its start value.
    EXPECT_FALSE(byHotkey.log.empty() && byHotkey.hive.isEmpty() && byHotkey.curIndex == 0 &&
                 byHotkey.modeCaption == QStringLiteral("顺序播放"))
        << "the command left no trace to compare";
  }
}

TEST_F(KeyboardCommandsTest, RegistersThe22CombinationsAndTheirHotkeysReachTheWindow) {
  Player p(Options(true));
  p.dlg().RegisterGlobalHotkeys();
  // The row number is the hotkey's identifier. Row 16, for example, ends in 76, the code of 'L',
  // and row 21 in 73, the code of 'I'; both are pressed below.
  const uint16_t expected[22][3] = {
      {17, 15, 39}, {17, 15, 37}, {17, 15, 38}, {17, 15, 40}, {17, 15, 79}, {17, 15, 82},
      {17, 15, 27}, {17, 15, 80}, {17, 15, 84}, {17, 15, 13}, {17, 15, 81}, {17, 15, 36},
      {17, 15, 35}, {17, 15, 33}, {17, 15, 34}, {17, 15, 87}, {17, 15, 76}, {18, 16, 39},
      {18, 16, 37}, {18, 16, 33}, {18, 16, 34}, {17, 15, 73}};
  ASSERT_EQ(22u, g_hotkeys.size());
  for (int id = 0; id < 22; ++id) {
    const HotkeyEntry& e = g_hotkeys[id];
    EXPECT_EQ(id, e.id);
    EXPECT_EQ(&p.dlg(), e.hwnd.data());
    // Only three of the six slots are given, so the rest are zero and the comparison also requires
    // the entry's unused slots to be zero.
    const uint16_t keys[6] = {expected[id][0], expected[id][1], expected[id][2]};
    EXPECT_TRUE(std::equal(keys, keys + 6, e.keys)) << "id " << id;
  }

  // Ctrl+Win+L pressed anywhere: the action runs in the loop's turn, not inside the hook.
  HookKeyDown(kVkLControl);
  HookKeyDown(kVkLWin, kKeyFlagExtended);
  HookKeyDown('L');
  EXPECT_EQ(0, p.dlg().m_readLrc);
  QCoreApplication::processEvents();
  EXPECT_EQ(1, p.dlg().m_readLrc);
  EXPECT_EQ(std::vector<std::u16string>{u"歌词朗读开"}, p.speech()->spoken);

  // Ctrl+Win+I, the 22nd: the player says what plays.
  HookKeyUp('L');
  HookKeyDown('I');
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<std::u16string>{u"歌词朗读开", u"没有打开的歌曲"}), p.speech()->spoken);
}

TEST_F(KeyboardCommandsTest, OnlyHotkeyIdentifiersUpTo21Act) {
  Player p(Options(true));
  // The event queue takes ownership of a posted event and deletes it after delivery, so nothing is
  // freed here. 22 is the first identifier past the table.
  QCoreApplication::postEvent(&p.dlg(), new HotkeyEvent(22));
  // The largest unsigned value would be -1 if read as signed and so slip under an upper bound of
  // 21; it has to be ignored as well.
  QCoreApplication::postEvent(&p.dlg(), new HotkeyEvent(0xFFFFFFFFu));
  QCoreApplication::processEvents();
  EXPECT_TRUE(p.speech()->spoken.empty());
  EXPECT_TRUE(HiveText().isEmpty());
  // The counter-check: a valid identifier sent the same way does act, so the silence above comes
  // from the range and not from events that were not delivered.
  QCoreApplication::postEvent(&p.dlg(), new HotkeyEvent(16));
  QCoreApplication::processEvents();
  EXPECT_EQ(1, p.dlg().m_readLrc);
}

TEST_F(KeyboardCommandsTest, ShowHideTogglesTheWindowAndStoresIt) {
  Player p(Options(true));
  p.dlg().show();
  p.dlg().OnHotkey(9);
  EXPECT_FALSE(p.dlg().isVisible());
  EXPECT_EQ(1, p.dlg().m_hidden);
  // The stored number is the hidden flag, in spite of the setting's name: 1 means hidden and 0
  // means shown.
  EXPECT_EQ(1, StoredInt("ShowWindow"));
  EXPECT_EQ(std::vector<std::u16string>{u"窗口已隐藏"}, p.speech()->spoken) << "hiding is said";
  p.dlg().OnHotkey(9);
  EXPECT_TRUE(p.dlg().isVisible());
  EXPECT_EQ(0, p.dlg().m_hidden);
  EXPECT_EQ(0, StoredInt("ShowWindow"));
  EXPECT_EQ(1u, p.speech()->spoken.size()) << "a shown window speaks for itself";

  // A window that is not shown although not hidden by the user is shown.
  p.dlg().hide();
  // Here m_hidden is 0 while the window is invisible. The action goes by the real visibility;
  // merely flipping the flag would store 1 and leave the window hidden.
  p.dlg().OnHotkey(9);
  EXPECT_TRUE(p.dlg().isVisible());
  EXPECT_EQ(0, StoredInt("ShowWindow"));
}

TEST_F(KeyboardCommandsTest, SpeechDeviceSpeedAndVolumeActions) {
  Player p(Options(true));
  xqtest::FakeEngine& engine = *p.speech();
  engine.devices = {u"Speakers", u"Headset"};
  // Start values after initialisation: the stored defaults, speed 20 and volume 80.
  ASSERT_EQ(20, engine.speed);
  ASSERT_EQ(80, engine.volume);

  p.dlg().OnHotkey(10);
  // The spoken text is the device's place counted from 1, followed directly by its name, so the
  // second device gives "2Headset".
  EXPECT_EQ(std::vector<std::u16string>{u"2Headset"}, engine.spoken);
  EXPECT_TRUE(engine.Called("Speak(0)"));

  struct {
    unsigned id;
    const char* setting;
    // The steps build on each other, so their order matters: speed goes 20, 25, 30, 25 and volume
    // 80, 85, 80, 75, five at a time.
    int stored;
  } const steps[] = {{11, "VoiceSpeed", 25}, {11, "VoiceSpeed", 30}, {12, "VoiceSpeed", 25},
                     {13, "VoiceVolume", 85}, {14, "VoiceVolume", 80}, {14, "VoiceVolume", 75}};
  for (const auto& s : steps) {
    p.dlg().OnHotkey(s.id);
    EXPECT_EQ(s.stored, StoredInt(s.setting)) << "hotkey " << s.id;
  }
}

TEST_F(KeyboardCommandsTest, NextVoiceSaysItsNameAtVolume90AndStoresOnlyTheName) {
  Player p(Options(true));
  xqtest::FakeEngine& engine = *p.speech();
  engine.voices = {u"Voice", u"Zweite"};
  p.dlg().OnHotkey(15);
  EXPECT_EQ(2u, engine.voiceIndex);
  EXPECT_EQ(90, engine.volume);
  EXPECT_EQ(std::vector<std::u16string>{u"Zweite"}, engine.spoken);
  EXPECT_EQ(QStringLiteral("Zweite"), xqtest::Settings().ReadRegVoiceName());
  // The 90 is set on the engine alone; the fallback coming back shows that the user's own volume
  // setting was not overwritten.
  EXPECT_EQ(-999, StoredInt("VoiceVolume"));
  p.dlg().OnHotkey(15);  // after the last voice the first
  EXPECT_EQ(QStringLiteral("Voice"), xqtest::Settings().ReadRegVoiceName());
}

TEST_F(KeyboardCommandsTest, ReadAloudSwitchSpeaksAndStores) {
  Player p(Options(true));
  p.dlg().OnHotkey(16);
  EXPECT_EQ(1, p.dlg().m_readLrc);
  EXPECT_EQ(1, StoredInt("ReadLrc"));
  p.dlg().OnHotkey(16);
  EXPECT_EQ(0, p.dlg().m_readLrc);
  EXPECT_EQ(0, StoredInt("ReadLrc"));
  EXPECT_EQ((std::vector<std::u16string>{u"歌词朗读开", u"歌词朗读关"}), p.speech()->spoken);
  EXPECT_TRUE(p.speech()->Called("Speak(0)"));
  EXPECT_FALSE(p.speech()->Called("Speak(1)"));
}

// The neutral offset is 1, not 0. Hotkey 17 lowers the number and says 加, hotkey 18 raises it and
// says 减, and the step from 0 up to 1 says 恢复 and beeps.
TEST_F(KeyboardCommandsTest, LyricOffsetStepsWithoutBoundAndBeepsAtTheNeutralValue) {
  Player p(Options(true));
  ASSERT_EQ(1, p.dlg().m_lrcOffset);
  p.dlg().OnHotkey(17);
  EXPECT_EQ(0, p.dlg().m_lrcOffset);
  EXPECT_TRUE(beeps.empty());
  p.dlg().OnHotkey(18);
  EXPECT_EQ(1, p.dlg().m_lrcOffset);
  EXPECT_EQ(std::vector<unsigned>{0x4C}, beeps);
  for (int i = 0; i < 10; ++i) p.dlg().OnHotkey(18);
  // One beep and ten more steps from 1 give 11; the twenty steps down that follow end at 11 - 20 =
  // -9.
  EXPECT_EQ(11, p.dlg().m_lrcOffset);
  std::vector<std::u16string> expected = {u"歌词时间加", u"歌词时间恢复"};
  expected.insert(expected.end(), 10, u"歌词时间减");
  EXPECT_EQ(expected, p.speech()->spoken);
  for (int i = 0; i < 20; ++i) p.dlg().OnHotkey(17);
  EXPECT_EQ(-9, p.dlg().m_lrcOffset);
  EXPECT_EQ(2u, beeps.size());  // passing 1 on the way down beeps again
  EXPECT_TRUE(HiveText().isEmpty());  // the offset is never stored
}

TEST_F(KeyboardCommandsTest, WithoutSpeechEngineOnlyTheSwitchesAndSettingsOfTheWindowChange) {
  Player p(Options(false));
  for (unsigned id : {10u, 11u, 12u, 13u, 14u}) p.dlg().OnHotkey(id);
  EXPECT_TRUE(HiveText().isEmpty());
  p.dlg().OnHotkey(16);
  EXPECT_EQ(1, StoredInt("ReadLrc"));
  p.dlg().OnHotkey(17);
  p.dlg().OnHotkey(18);
  EXPECT_EQ(std::vector<unsigned>{0x4C}, beeps);
  p.dlg().OnHotkey(15);
  // The raw text is searched for the key because an empty name read back would not by itself prove
  // that anything was written.
  EXPECT_TRUE(HiveText().contains(QStringLiteral("\"VoiceName\"")));
  EXPECT_EQ(QString(), xqtest::Settings().ReadRegVoiceName());
}

TEST_F(KeyboardCommandsTest, QuitStopsTheTimerRemovesTheHookEndsTheDialogAndBeeps) {
  Player p(Options());
  p.dlg().RegisterGlobalHotkeys();
  p.dlg().show();
  // The timer is started by hand so that its being inactive at the end is the work of quit.
  p.dlg().m_timer->start();
  std::vector<int> finished;
  QObject::connect(&p.dlg(), &QDialog::finished, [&](int result) { finished.push_back(result); });

  HookKeyDown(kVkLControl);
  // The right Win key is used here and the left one in the registration test, so both are shown to
  // complete a combination.
  HookKeyDown(kVkRWin, kKeyFlagExtended);
  HookKeyDown(kVkEscape);
  QCoreApplication::processEvents();

  EXPECT_FALSE(p.dlg().m_timer->isActive());
  EXPECT_FALSE(hooks.installed);
  // Quit releases the held keys in reverse order of pressing, the last one first.
  EXPECT_EQ((std::vector<unsigned>{kVkEscape, kVkRWin, kVkLControl}), hooks.released);
  // The dialog finishes exactly once, with result 0, which is QDialog::Rejected.
  EXPECT_EQ(std::vector<int>{0}, finished);
  EXPECT_FALSE(p.dlg().isVisible());
  EXPECT_EQ(std::vector<unsigned>{0x4C}, beeps);
}

TEST_F(KeyboardCommandsTest, EscIsSwallowedWhicheverControlHasTheFocus) {
  Player p(Options());
  p.dlg().show();
  int finished = 0;
  QObject::connect(&p.dlg(), &QDialog::finished, [&] { ++finished; });
  // QDialog by default closes on an Escape that its focused control leaves unhandled, so the key
  // is tried on buttons, on the list and then on the dialog itself.
  for (int id : {IDC_PLAY, IDC_STOP, IDC_CHOOSE, IDC_LIST}) {
    TypeKey(p.dlg().GetDlgItem(id), Qt::Key_Escape);
    EXPECT_TRUE(p.dlg().isVisible()) << "control " << id;
  }
  TypeKey(&p.dlg(), Qt::Key_Escape);
  EXPECT_TRUE(p.dlg().isVisible());
  EXPECT_EQ(0, finished);
}

TEST_F(KeyboardCommandsTest, SpaceIsPlayPauseWhicheverControlHasTheFocus) {
  Player p(Options());
  StartTwoSongs(p);
  const std::vector<std::string> pause = {"pause"}, resume = {"resume"};
  bool playing = true;
  // A focused button normally takes Space as its own click. The exact log shows that the stop and
  // next buttons are not pressed, and that on the play button the key does not toggle twice.
  for (int id : {IDC_STOP, IDC_LIST, IDC_NEXT, IDC_PLAY}) {
    TypeKey(p.dlg().GetDlgItem(id), Qt::Key_Space);
    EXPECT_EQ(playing ? pause : resume, p.TakeLog()) << "control " << id;
    // The caption names what the button would do next: 继续 while the song is paused, 暂停 while it
    // plays.
    EXPECT_EQ(playing ? QStringLiteral("继续") : QStringLiteral("暂停"), p.Text(IDC_PLAY));
    playing = !playing;
  }
}

TEST_F(KeyboardCommandsTest, AcceleratorsIssueTheirCommandsWithExactlyTheirModifiers) {
  struct {
    int key;
    Qt::KeyboardModifiers mods;
    int command;  // 0: no command
  } const cases[] = {
      {Qt::Key_Left, Qt::AltModifier, IDC_REWIND},
      {Qt::Key_Right, Qt::AltModifier, IDC_FASTFORWARD},
      {Qt::Key_Up, Qt::AltModifier, IDC_VOLUP},
      {Qt::Key_Down, Qt::AltModifier, IDC_VOLDOWN},
      {Qt::Key_T, Qt::AltModifier, IDC_STOP},
      {Qt::Key_R, Qt::AltModifier, IDC_PLAYMODE},
      {Qt::Key_O, Qt::AltModifier, IDC_CHOOSE},
      {Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier, 0},
      {Qt::Key_T, Qt::AltModifier | Qt::ControlModifier, 0},
      {Qt::Key_Space, Qt::ShiftModifier, 0},
      {Qt::Key_R, Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " mods " + std::to_string(int(c.mods)));
    // The key goes to the list, which has its own use for arrow keys and letters, so the
    // accelerator has to be taken before the control sees it.
    const Outcome byKey = RunOnPlayer([&](Player& p) { TypeKey(p.dlg().GetDlgItem(IDC_LIST), c.key, c.mods); });
    const Outcome expected = RunOnPlayer([&](Player& p) {
      // With command 0 the expected outcome is that of a player left alone, so a combination with
      // an extra or absent modifier has to change nothing at all.
      if (c.command) p.dlg().OnCommand(c.command);
    });
    EXPECT_EQ(expected, byKey);
  }
  // Alt+R stores the new play mode.
  RunOnPlayer([](Player& p) { TypeKey(p.dlg().GetDlgItem(IDC_PLAY), Qt::Key_R, Qt::AltModifier); });
  EXPECT_EQ(1, StoredInt("sound_re"));
}

TEST_F(KeyboardCommandsTest, WithoutTheAcceleratorTableNoKeyBecomesACommand) {
  Player p(Options());
  StartTwoSongs(p);
  // Removed only after the songs have started, so the table is the one thing that differs from the
  // tests above.
  p.dlg().m_hAccel = nullptr;
  TypeKey(p.dlg().GetDlgItem(IDC_LIST), Qt::Key_R, Qt::AltModifier);
  TypeKey(p.dlg().GetDlgItem(IDC_LIST), Qt::Key_Space);
  EXPECT_TRUE(p.TakeLog().empty());
  EXPECT_EQ(-999, StoredInt("sound_re"));
}

TEST_F(KeyboardCommandsTest, TabStillMovesTheFocus) {
  Player p(Options());
  p.dlg().show();
  QApplication::setActiveWindow(&p.dlg());
  QWidget* play = p.dlg().GetDlgItem(IDC_PLAY);
  play->setFocus();
  // Focus arrives only once the window is active, possibly some turns of the event loop later; a
  // Tab sent earlier would start from an unknown control.
  ASSERT_TRUE(xqtest::WaitFor([&] { return play->hasFocus(); }));
  TypeKey(play, Qt::Key_Tab);
  EXPECT_EQ(p.dlg().GetDlgItem(IDC_STOP), QApplication::focusWidget());
  // Qt reports Shift+Tab as the separate key Backtab, so that is what has to be sent to go back.
  TypeKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(play, QApplication::focusWidget());
}

}  // namespace
