// The current song's information as it comes in after the song has started: its tags and its lyric
// file, read off the UI thread, and the spoken name of a move that waits for the tags. The window
// feeds it what happens and does what it answers; this class speaks, shows and reads nothing
// itself, and keeps no clock (the window's timer tells it the name's bound has passed). UI thread.
#pragma once

#include <QString>

#include <optional>

#include "platform/tags/song_tags.h"

class CurrentSongInfo {
public:
  // Where the song's lyrics come from.
  enum class LyricsState {
    NoSong,        // no song started yet
    FileAwaited,   // the lyric file is being read
    TagsAwaited,   // no lyric file: the song's own lyrics are taken when its tags come
    Settled,       // the lyric file's text or the song's own lyrics were taken (or it has none)
  };
  // The spoken name of the song the user moved to.
  enum class NameState {
    Idle,          // nothing waits: said, dropped, or no move yet
    AwaitingTags,  // waits for the tags, bounded; a lyric line due meanwhile is held
  };

  // What the window does, in this order.
  struct Answer {
    enum class Name {
      None,
      Song,        // the current song's spoken name (its tags' when known, else its row's)
      NoSongOpen,  // a move that found no song
    };
    enum class Lyrics {
      Keep,        // the lyric text stays as it is
      FromFile,    // the lyric file's text (the file read was found)
      FromTags,    // the song's own lyrics, Tags()->lrcText
    };
    Lyrics lyrics = Lyrics::Keep;
    bool tagsTaken = false;       // the current song's tags came: observers may be told
    Name name = Name::None;       // said first
    std::optional<QString> line;  // a lyric line, said after the name
    bool armNameWait = false;     // the name waits: the window starts its bound, kSongNameWaitMs
    bool operator==(const Answer&) const = default;
  };
  // How long a move's spoken name waits for the song's tags.
  static constexpr int kSongNameWaitMs = 300;

  // A song started (from the list or brought back): its lyric file and tags are being read.
  // Tags that came for this path before still count (the same song started again).
  void SongStarted(const QString& path);
  // The current song's lyric file was read (found: it exists, its bytes are the window's).
  // Answers Keep for another song's file.
  Answer LyricFileRead(const QString& path, bool found);
  // A song's tags came; those of a song no longer current are dropped.
  Answer TagsCame(const QString& path, const SongTags& tags);
  // The user moved to another song (next, previous, a new list); inList: a song is current. The
  // name of an earlier move is past, and so is a line held for it.
  Answer Moved(bool inList);
  // A lyric line (or a station's title) is due: said now, or held while a name waits.
  Answer LyricLineDue(const QString& line);
  // The name's bound passed, or something is about to be said that must follow the name (a song
  // that cannot play, a folder cut short): a waiting name is said now, from what is known.
  Answer NameDue();
  // The user asked for an answer: a waiting name is dropped (the answer replaces it), a held line
  // is said before the answer.
  Answer AnswerAsked();

  // The current song's tags once they came; null before.
  const SongTags* Tags() const;
  LyricsState CurrentLyricsState() const { return m_lyrics; }
  NameState CurrentNameState() const { return m_name; }

private:
  Answer EndNameWait(bool sayName);

  QString m_path;       // the current song
  QString m_tagsPath;   // the song m_tags belong to; empty: none came
  SongTags m_tags;
  LyricsState m_lyrics = LyricsState::NoSong;
  NameState m_name = NameState::Idle;
  std::optional<QString> m_heldLine;  // the newest line due while the name waits
};
