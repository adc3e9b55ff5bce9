// What a command that lists songs finds on disk, in the order the paths were given: songs named,
// folders walked (FolderSongs), playlist files read. It touches the disk and nothing else, so it
// runs away from the UI thread (SongListReader); the window then lists the rows and says the notes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ListedRow {
  QString path;
  QString text;  // the row's text
};

// Something to say about the listing, in the order met: either addresses refused (a scheme the
// player does not play) or a folder that held more songs than were listed.
struct ListingNote {
  QStringList refused;
  QString cappedFolder;
};

struct SongListing {
  QList<ListedRow> rows;
  QList<ListingNote> notes;
  QStringList unreadable;  // playlist files that could not be read, in order
  bool stopped = false;    // listing stopped at the first of them (stopAtUnreadable)
  int scrollTo = -1;       // the last row named by its own path (shown when listed); -1: none
};

// Lists paths: a refused address becomes a note; a folder adds its songs (at most cap, a note when
// it held more); a playlist file adds its entries (a folder among them walked in its place); any
// other path is a song. With stopAtUnreadable, a playlist that cannot be read ends the listing.
SongListing ListSongs(const QStringList& paths, qsizetype cap, bool stopAtUnreadable);
