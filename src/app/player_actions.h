// The player's named actions: the one table that global hotkeys (X11 hook, desktop portal),
// the command line, the media-player interface, tests and benchmarks read. An action's id is the
// identifier its hotkey is registered with; its name is a promise to users and scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hotkeys/virtual_keys.h"

class CXQPlayerDlg;

enum class PlayerActionId : unsigned {
  FastForward = 0,
  Rewind,
  VolumeUp,
  VolumeDown,
  ChooseFiles,
  PlayMode,
  Quit,
  PlayPause,
  Stop,
  ShowHide,
  NextOutputDevice,
  SpeechFaster,
  SpeechSlower,
  SpeechLouder,
  SpeechSofter,
  NextVoice,
  ReadLyrics,
  LyricsLater,
  LyricsEarlier,
  PreviousSong,
  NextSong,
  NowPlaying,
};

// A hotkey's codes: two pair codes (kPairCtrl, kPairWin, ...) and a virtual key.
struct HotkeyKeys {
  uint16_t key1, key2, key3;
};

struct PlayerAction {
  PlayerActionId id;
  std::string_view name;          // e.g. "fast-forward"; stable
  HotkeyKeys keys;                // the default global hotkey
  std::u16string_view description;  // a short text in the window's language
  void (CXQPlayerDlg::*run)();    // the window's handler
  bool speaksAnswer;  // it speaks an answer: a song name still waiting for its tags gives way
};

// All the actions, in id order (the entry at index i has id i).
std::span<const PlayerAction> PlayerActions();
// The action with that id or name; empty when there is none.
const PlayerAction* FindPlayerAction(unsigned id);
const PlayerAction* FindPlayerAction(std::string_view name);
