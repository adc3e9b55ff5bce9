/*
 * Simulates a song player as plain state, without sound or threads. Songs are registered first,
 * Open copies one song's figures into the device, and from then on only Advance and Seek move the
 * position. Members that need an open song check m_open first and answer false or empty without
 * one.
 */
#include "platform/mci/sound_device_fake.h"

#include <algorithm>

void FakeSoundDevice::AddSong(const std::u16string& path, int64_t lengthMs) {
  // A negative length becomes 0. Adding a path again replaces its entry, but a song already open
  // keeps the length it was opened with.
  m_songs[path] = Song{std::max<int64_t>(lengthMs, 0), true};
}

void FakeSoundDevice::AddSongThatCannotSeek(const std::u16string& path, int64_t lengthMs) {
  m_songs[path] = Song{std::max<int64_t>(lengthMs, 0), false};
}

void FakeSoundDevice::Advance(int64_t ms) {
  if (!m_open || m_mode != SoundMode::Playing || ms <= 0) return;
  // At 900 of 1000 ms, Advance(400) lands on 1000, not 1300, and the equality below then stops the
  // song.
  m_positionMs = std::min(m_positionMs + ms, m_lengthMs);
  if (m_positionMs == m_lengthMs) m_mode = SoundMode::Stopped;
}

bool FakeSoundDevice::Open(const std::u16string& path, int /*deadlineMs*/) {
  // Noted before any check, so refused requests are listed too.
  m_openRequests.push_back(path);
  if (m_open) return false;
  const auto song = m_songs.find(path);
  if (song == m_songs.end()) return false;
  m_open = true;
  m_path = path;
  m_lengthMs = song->second.lengthMs;
  m_canSeek = song->second.canSeek;
  m_positionMs = 0;
  m_mode = SoundMode::Stopped;
  m_volume = 1000;
  return true;
}

bool FakeSoundDevice::Close() {
  if (!m_open) return false;
  m_open = false;
  // Position, length and volume keep their old values; Open sets them afresh.
  m_path.clear();
  m_mode = SoundMode::Stopped;
  return true;
}

bool FakeSoundDevice::Play() {
  if (!m_open) return false;
  // At the end, or with a length of 0, the song stays stopped, yet the answer is still true.
  if (m_positionMs < m_lengthMs) m_mode = SoundMode::Playing;
  return true;
}

bool FakeSoundDevice::Pause() {
  if (!m_open) return false;
  if (m_mode == SoundMode::Playing) m_mode = SoundMode::Paused;
  return true;
}

bool FakeSoundDevice::Resume() {
  if (!m_open) return false;
  if (m_mode == SoundMode::Paused) m_mode = SoundMode::Playing;
  return true;
}

bool FakeSoundDevice::Seek(int64_t positionMs) {
  if (!m_open) return false;
  const int64_t target = std::clamp<int64_t>(positionMs, 0, m_lengthMs);
  // Checked after clamping: in a 5000 ms song that cannot seek, -5 becomes 0 and 9000 becomes
  // 5000, both allowed, while 2000 is refused with position and mode untouched.
  if (!m_canSeek && target != 0 && target != m_lengthMs) return false;
  m_positionMs = target;
  m_mode = SoundMode::Stopped;
  return true;
}

std::optional<int64_t> FakeSoundDevice::PositionMs() {
  if (!m_open) return std::nullopt;
  return m_positionMs;
}

std::optional<int64_t> FakeSoundDevice::LengthMs() {
  if (!m_open) return std::nullopt;
  return m_lengthMs;
}

std::optional<SoundMode> FakeSoundDevice::Mode() {
  if (!m_open) return std::nullopt;
  return m_mode;
}

std::optional<int> FakeSoundDevice::Volume() {
  if (!m_open) return std::nullopt;
  return m_volume;
}

bool FakeSoundDevice::SetVolume(int volume) {
  if (!m_open) return false;
  m_volume = std::clamp(volume, 0, 1000);
  return true;
}
