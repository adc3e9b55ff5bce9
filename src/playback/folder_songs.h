// The songs under a folder: what a folder given as a song (command line, playlist entry, drop)
// adds to the list. Pure walk of the file system; no widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// A folder adds at most this many songs; a larger tree adds its first ones.
constexpr qsizetype kFolderSongCap = 100000;

struct FolderSongs {
  QStringList songs;    // absolute paths in walk order
  bool capped = false;  // the tree held more songs than the cap; songs has the first cap of them
};

// Orders names as people count: runs of ASCII digits by their value ("2" before "10"), letters
// without regard to case. Names equal so ("a2", "A02") are ordered by their UTF-16 code units,
// so the order never depends on the locale. Negative, 0 or positive, as compare() answers.
int CompareNaturally(QStringView a, QStringView b);

// Whether a path named as a song is a folder to walk. A path ending in a song's extension is a
// song without asking the disk (a list of thousands of songs costs no extra look-ups).
bool IsSongFolder(const QString& path);

// The songs under folder, sub-folders included: each folder's entries in natural order by name,
// a sub-folder's songs in its place. Only the song types the player plays (by extension); names
// starting with '.' (hidden files and folders) are skipped, and so are folders that cannot be
// read and folders already walked (a symbolic link back up the tree, a folder linked twice).
// Symbolic links to songs and folders are followed. At most cap songs.
FolderSongs SongsInFolder(const QString& folder, qsizetype cap = kFolderSongCap);
