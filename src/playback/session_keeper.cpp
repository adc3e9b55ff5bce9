/*
 * Decides when the session goes to the writer, by a state that Begin moves out of Idle. Begin
 * starts keeping at once, watches, or loads; a load comes back through OnLoaded, and whoever lists
 * the loaded songs must then call Restored. Keep and Finish act only in Keeping, so the kept files
 * are not overwritten before that.
 */
#include "playback/session_keeper.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdlib>

#include "playback/session_writer.h"

SessionKeeper::SessionKeeper(QString folder, SongsOfList songs, QObject* parent)
    : QObject(parent), m_state(folder.isEmpty() ? State::Off : State::Idle), m_songs(std::move(songs)) {
  // A writer exists exactly when the state is not Off, so code past a state check uses m_writer
  // untested.
  if (!folder.isEmpty()) m_writer = std::make_unique<SessionWriter>(std::move(folder));
}

SessionKeeper::~SessionKeeper() = default;

void SessionKeeper::Begin(bool songsListed, bool resume) {
  if (m_state != State::Idle) return;
  if (songsListed) {
    m_state = State::Keeping;
    m_listChanged = true;
  } else if (resume) {
    m_state = State::Loading;
    m_writer->Load([self = QPointer<SessionKeeper>(this)](std::optional<Session> session, QString damage) {
      // On the writer's thread: the answer goes to the keeper's.
      QMetaObject::invokeMethod(
          self.data(), [self, session = std::move(session), damage] {
            if (self) self->OnLoaded(session, damage);
          },
          Qt::QueuedConnection);
    });
  } else {
    m_state = State::Watching;
  }
}

void SessionKeeper::OnLoaded(std::optional<Session> session, const QString& damage) {
  if (m_state != State::Loading) return;  // the list changed meanwhile: this run's list stands
  m_state = State::Watching;
  if (!damage.isEmpty()) emit damaged(damage);
  if (!session) return;
  // Set before the emit: rows added by a directly connected slot reach ListChanged, which ignores
  // them in this state.
  m_state = State::Restoring;
  emit loaded(*session);
}

void SessionKeeper::Restored(const View& view) {
  m_state = State::Keeping;
  m_listChanged = false;
  // Counts as already written, so the next Keep writes only after a real change.
  m_written = {view.index, view.caption, PlaceOf(view).positionMs};
}

void SessionKeeper::KeepUnopenedPlace(int index, qint64 positionMs) { m_unopened = {index, positionMs}; }

std::optional<qint64> SessionKeeper::UnopenedPlace(int index) const {
  if (index < 0 || index != m_unopened.index || m_unopened.positionMs <= 0) return std::nullopt;
  return m_unopened.positionMs;
}

void SessionKeeper::ListChanged() {
  if (m_state == State::Off || m_state == State::Idle || m_state == State::Restoring) return;
  m_state = State::Keeping;
  m_listChanged = true;
}

SessionPlace SessionKeeper::PlaceOf(const View& view) const {
  SessionPlace place;
  if (view.index < 0 || view.index >= view.rows) return place;
  place.index = view.index;
  if (view.positionMs) place.positionMs = *view.positionMs;
  else if (view.index == m_unopened.index) place.positionMs = m_unopened.positionMs;
  return place;
}

void SessionKeeper::Keep(const View& view) {
  if (m_state != State::Keeping) return;
  // Must precede PlaceOf, which would otherwise give the old list's place to a new song at the
  // same index.
  if (view.positionMs || m_listChanged) m_unopened.index = -1;
  const SessionPlace place = PlaceOf(view);
  // With 12000 ms written, 21999 is not due, but 22000 is, and so is a jump back to 2000.
  const bool due = m_listChanged || place.index != m_written.index ||
                   view.caption != m_written.caption ||
                   std::llabs(place.positionMs - m_written.positionMs) >= kPlaceStepMs;
  if (due) Write(view, m_listChanged);
}

void SessionKeeper::Finish(const View& view, int waitMs) {
  if (m_state != State::Keeping) return;
  // Written even when Keep would not find it due, so the last seconds count too.
  Write(view, m_listChanged);
  Flush(waitMs);
}

bool SessionKeeper::Flush(int waitMs) { return !m_writer || m_writer->Flush(waitMs); }

void SessionKeeper::Write(const View& view, bool listToo) {
  const SessionPlace place = PlaceOf(view);
  // The song list is built only when it changed; otherwise the place goes alone.
  m_writer->Write(listToo ? std::optional(m_songs()) : std::nullopt, place);
  m_listChanged = false;
  m_written = {place.index, view.caption, place.positionMs};
}
