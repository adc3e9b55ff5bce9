// The rules of the current song's tags, lyric file and waiting name (see the header).
#include "playback/current_song_info.h"

#include <utility>

void CurrentSongInfo::SongStarted(const QString& path) {
  m_path = path;
  m_lyrics = LyricsState::FileAwaited;
}

CurrentSongInfo::Answer CurrentSongInfo::LyricFileRead(const QString& path, bool found) {
  Answer answer;
  // The reader delivers only its newest request; a song started meanwhile by another way is
  // checked here.
  if (path != m_path || m_path.isEmpty()) return answer;
  m_lyrics = LyricsState::Settled;
  if (found) {
    answer.lyrics = Answer::Lyrics::FromFile;
  } else if (const SongTags* tags = Tags()) {
    if (!tags->lrcText.isEmpty()) answer.lyrics = Answer::Lyrics::FromTags;
  } else {
    m_lyrics = LyricsState::TagsAwaited;
  }
  return answer;
}

CurrentSongInfo::Answer CurrentSongInfo::TagsCame(const QString& path, const SongTags& tags) {
  if (path != m_path || m_path.isEmpty()) return {};
  m_tags = tags;
  m_tagsPath = path;
  Answer answer = NameDue();
  answer.tagsTaken = true;
  if (m_lyrics == LyricsState::TagsAwaited) {
    m_lyrics = LyricsState::Settled;
    if (!tags.lrcText.isEmpty()) answer.lyrics = Answer::Lyrics::FromTags;
  }
  return answer;
}

CurrentSongInfo::Answer CurrentSongInfo::Moved(bool inList) {
  m_heldLine.reset();
  m_name = NameState::Idle;
  Answer answer;
  if (inList && !Tags()) {
    // The song plays already; its name waits a moment for the tags, never the window.
    m_name = NameState::AwaitingTags;
    answer.armNameWait = true;
    return answer;
  }
  answer.name = inList ? Answer::Name::Song : Answer::Name::NoSongOpen;
  return answer;
}

CurrentSongInfo::Answer CurrentSongInfo::LyricLineDue(const QString& line) {
  Answer answer;
  if (m_name == NameState::AwaitingTags) {
    m_heldLine = line;  // the newest only
    return answer;
  }
  answer.line = line;
  return answer;
}

CurrentSongInfo::Answer CurrentSongInfo::NameDue() { return EndNameWait(true); }

CurrentSongInfo::Answer CurrentSongInfo::AnswerAsked() { return EndNameWait(false); }

CurrentSongInfo::Answer CurrentSongInfo::EndNameWait(bool sayName) {
  Answer answer;
  if (m_name != NameState::AwaitingTags) return answer;
  m_name = NameState::Idle;
  if (sayName) answer.name = Answer::Name::Song;
  // A line due while the name waited follows the name, as it would have without the wait; before
  // an answer it is spoken and the answer comes over it, as over any line spoken before it.
  answer.line = std::exchange(m_heldLine, std::nullopt);
  return answer;
}

const SongTags* CurrentSongInfo::Tags() const {
  return !m_path.isEmpty() && m_tagsPath == m_path ? &m_tags : nullptr;
}
