/*
 * Holds the constant table that ties each action id to its name, default keys, description and
 * window handler, with lookups by id and by name. The enum value doubles as the row index, so a
 * new or moved action has to change in both places, and a compile-time check stops the build when
 * a row is out of place. Callers receive a view of the table or pointers into it, which stay valid
 * for the whole run and must not be freed.
 */
#include "app/player_actions.h"

#include <array>

#include "app/xqplayer_dlg.h"

namespace {

using D = CXQPlayerDlg;
using enum PlayerActionId;
// Whether the action speaks an answer (a setting's new value, the song's name): a song name still
// waiting for its tags gives way to it.
constexpr bool kSpoken = true;
// For rows with no spoken answer of their own, such as NextSong, so a waiting song name need not
// give way.
constexpr bool kSilent = false;

// Counted by the compiler: the rest of the program asks the table how many there are.
constexpr auto kActions = std::to_array<PlayerAction>({
    {FastForward, "fast-forward", {kPairCtrl, kPairWin, kVkRight}, u"快进三秒",
     &D::OnFastForward, kSilent},
    {Rewind, "rewind", {kPairCtrl, kPairWin, kVkLeft}, u"快退三秒", &D::OnRewind, kSilent},
    {VolumeUp, "volume-up", {kPairCtrl, kPairWin, kVkUp}, u"音量加", &D::OnVolumeUp, kSilent},
    {VolumeDown, "volume-down", {kPairCtrl, kPairWin, kVkDown}, u"音量减", &D::OnVolumeDown, kSilent},
    {ChooseFiles, "choose-files", {kPairCtrl, kPairWin, 'O'}, u"选择文件", &D::OnChooseFiles, kSilent},
    {PlayMode, "play-mode", {kPairCtrl, kPairWin, 'R'}, u"切换播放模式", &D::OnPlayMode, kSpoken},
    {Quit, "quit", {kPairCtrl, kPairWin, kVkEscape}, u"退出", &D::OnQuit, kSilent},
    {PlayPause, "play-pause", {kPairCtrl, kPairWin, 'P'}, u"播放、暂停、继续", &D::OnPlayPause, kSilent},
    {Stop, "stop", {kPairCtrl, kPairWin, 'T'}, u"停止", &D::OnStop, kSilent},
    {ShowHide, "show-hide", {kPairCtrl, kPairWin, kVkReturn}, u"显示或隐藏窗口", &D::OnShowHide, kSpoken},
    {NextOutputDevice, "next-output-device", {kPairCtrl, kPairWin, 'Q'}, u"朗读换到下一个输出设备",
     &D::OnNextOutputDevice, kSpoken},
    {SpeechFaster, "speech-faster", {kPairCtrl, kPairWin, kVkHome}, u"朗读加快",
     &D::OnSpeechFaster, kSpoken},
    {SpeechSlower, "speech-slower", {kPairCtrl, kPairWin, kVkEnd}, u"朗读减慢",
     &D::OnSpeechSlower, kSpoken},
    {SpeechLouder, "speech-louder", {kPairCtrl, kPairWin, kVkPrior}, u"朗读音量加",
     &D::OnSpeechLouder, kSpoken},
    {SpeechSofter, "speech-softer", {kPairCtrl, kPairWin, kVkNext}, u"朗读音量减",
     &D::OnSpeechSofter, kSpoken},
    {NextVoice, "next-voice", {kPairCtrl, kPairWin, 'W'}, u"下一个朗读声音", &D::OnNextVoice, kSpoken},
    {ReadLyrics, "read-lyrics", {kPairCtrl, kPairWin, 'L'}, u"歌词朗读开关", &D::OnReadLyrics, kSpoken},
    {LyricsLater, "lyrics-later", {kPairAlt, kPairShift, kVkRight}, u"歌词推后一秒",
     &D::OnLyricsLater, kSpoken},
    {LyricsEarlier, "lyrics-earlier", {kPairAlt, kPairShift, kVkLeft}, u"歌词提前一秒",
     &D::OnLyricsEarlier, kSpoken},
    {PreviousSong, "previous-song", {kPairAlt, kPairShift, kVkPrior}, u"上一首",
     &D::OnPrevSong, kSilent},
    {NextSong, "next-song", {kPairAlt, kPairShift, kVkNext}, u"下一首", &D::OnNextSong, kSilent},
    {NowPlaying, "now-playing", {kPairCtrl, kPairWin, 'I'}, u"说出当前歌曲和时间",
     &D::OnNowPlaying, kSpoken},
});

// The id is the position: a table out of order would register keys under the wrong action.
constexpr bool InIdOrder() {
  // With the first two rows swapped, row 0 would hold Rewind, whose id is 1, and the check would
  // fail at once.
  for (size_t i = 0; i < kActions.size(); ++i)
    if (static_cast<size_t>(kActions[i].id) != i) return false;
  return true;
}
static_assert(InIdOrder());

}  // namespace

std::span<const PlayerAction> PlayerActions() { return kActions; }

// Indexes directly, relying on the order checked above: 7 gives the play-pause row, while 22, one
// past the last, gives null. A negative number converted to unsigned becomes huge and is refused
// by the same test.
const PlayerAction* FindPlayerAction(unsigned id) {
  return id < kActions.size() ? &kActions[id] : nullptr;
}

// Names must match exactly, including case and hyphens: "play-pause" is found, "PlayPause" is not.
const PlayerAction* FindPlayerAction(std::string_view name) {
  // Iterates by reference because the address of the row is returned; a copy would be gone after
  // the loop.
  for (const PlayerAction& action : kActions)
    if (action.name == name) return &action;
  // Unknown and empty names end here, so callers must test the result before using it.
  return nullptr;
}
