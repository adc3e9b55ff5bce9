// A sound device whose clock the test moves by hand, for exact timing tests of the playback
// logic. It keeps the same contract as the real device (sound_device.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mci/sound_device.h"

class FakeSoundDevice : public SoundDevice {
public:
  // Makes path openable, with the given length. A path never added fails to open.
  void AddSong(const std::u16string& path, int64_t lengthMs);
  // The same for a song any seek into ends at once (as some real files do): it cannot seek, as
  // the contract says for such a song.
  void AddSongThatCannotSeek(const std::u16string& path, int64_t lengthMs);

  // Moves the clock on: a playing song advances, and at its end it stops with position == length.
  void Advance(int64_t ms);

  // What happened, for the test to read back.
  const std::u16string& OpenPath() const { return m_path; }  // empty when nothing is open
  const std::vector<std::u16string>& OpenRequests() const { return m_openRequests; }  // every Open
  int VolumeSet() const { return m_volume; }  // the last volume set (1000 after open)
  SoundMode State() const { return m_mode; }  // meaningful while IsOpen()

  bool Open(const std::u16string& path, int deadlineMs) override;
  bool IsOpen() override { return m_open; }
  bool Close() override;
  bool Play() override;
  bool Pause() override;
  bool Resume() override;
  bool Seek(int64_t positionMs) override;
  std::optional<int64_t> PositionMs() override;
  std::optional<int64_t> LengthMs() override;
  std::optional<SoundMode> Mode() override;
  std::optional<int> Volume() override;
  bool SetVolume(int volume) override;

private:
  struct Song {
    int64_t lengthMs = 0;
    bool canSeek = true;
  };
  std::map<std::u16string, Song> m_songs;
  std::vector<std::u16string> m_openRequests;
  bool m_open = false;
  std::u16string m_path;
  int64_t m_lengthMs = 0;
  bool m_canSeek = true;
  int64_t m_positionMs = 0;
  SoundMode m_mode = SoundMode::Stopped;
  int m_volume = 1000;
};
