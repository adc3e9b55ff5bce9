// Lists songs (ListSongs) on a thread of its own, one listing after another in the order asked: a
// folder walk or a playlist file on a share that stalls holds neither the window nor its hotkeys.
// Each listing comes back on the owner's thread, in the order asked. At the end, a listing stuck in
// the file system is left behind (it holds nothing of the owner's) and its answer dropped.
// Created, fed and destroyed on one thread.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "playback/song_listing.h"

class SongListReader : public QObject {
  Q_OBJECT

public:
  using Done = std::function<void(const SongListing& listing)>;

  explicit SongListReader(QObject* parent = nullptr);
  ~SongListReader() override;

  // Lists paths as ListSongs does; done gets the listing on this object's thread.
  void List(QStringList paths, qsizetype cap, bool stopAtUnreadable, Done done);
  // Whether a listing asked has not been handed to its done yet.
  bool Busy() const { return m_waiting > 0; }

private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  int m_waiting = 0;
};
