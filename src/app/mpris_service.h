// The desktop media-player interface (MPRIS2) on the session bus: media keys, the panel's and the
// lock screen's controls and command-line clients reach the player window through it. Each method
// calls the handler a button or hotkey calls, so captions, speech and stored settings stay theirs.
// It observes the window through its change and seek signals and its snapshot. UI thread only.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "app/xqplayer_dlg.h"

class MprisPlayerAdaptor;

class MprisService : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.xqplayer";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // dlg must have run OnInitDialog. The service may outlive the window: it then does nothing.
  explicit MprisService(CXQPlayerDlg* dlg, QObject* parent = nullptr);
  ~MprisService() override;

  // Publishes the object and takes the bus name, replacing a copy of the player that is closing;
  // from then on the window's changes are signalled. Answers false, printing nothing, when
  // there is no session bus or another program holds the name and does not give it up.
  bool Register();
  bool IsRegistered() const { return m_registered; }

  // org.mpris.MediaPlayer2
  void Raise();
  void Quit();

  // org.mpris.MediaPlayer2.Player: methods.
  void PlayPause();
  void Play();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  void Seek(qint64 offsetUs);
  void SetPosition(const QDBusObjectPath& trackId, qint64 positionUs);
  // Lists and plays a local file:// URI of a song or playlist type the player takes, replacing
  // the list as the open-file dialog does. Answers why it was refused; empty when it was taken.
  QString OpenUri(const QString& uri);

  // org.mpris.MediaPlayer2.Player: properties, read from the player at the moment of asking.
  QString PlaybackStatus();
  QString LoopStatus() const;
  void SetLoopStatus(const QString& loop);
  double Volume();
  void SetVolume(double volume);
  QVariantMap Metadata();
  qint64 Position();
  bool CanGoNext() const;
  bool CanGoPrevious() const { return CanGoNext(); }
  bool CanPlay();
  bool CanPause();
  bool CanSeek();

private:
  // What the current song is, as far as Metadata tells it.
  struct Track {
    bool open = false;
    int index = 0;
    QString path;
    QString title;
    SongTags tags;  // empty until the song's tags have been read
    qint64 lengthMs = 0;   // 0 for a station, which has none
    QString station;       // a station: its name and the title it plays now
    QString streamTitle;
    bool operator==(const Track&) const = default;
  };
  // The properties as last signalled.
  struct Published {
    QString status;
    QString loop;
    double volume = 0;
    Track track;
    bool canGoNext = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
  };

  // The channel's answer to "status sound <item>"; the window's answer buffers are never touched.
  QString Query(QStringView item) const;
  bool SongIsOpen() const;
  QString StatusFromMode(const QString& mode, bool open) const;
  Track CurrentTrack(bool open, qint64 lengthMs) const;
  static Track TrackOf(const PlayerSnapshot& state);
  static QVariantMap MetadataOf(const Track& track);
  static QDBusObjectPath TrackIdOf(const Track& track);
  double VolumeOf(bool open) const;

  // On the window's change signal: compares its state with what was signalled and emits
  // PropertiesChanged for what did change.
  void OnStateChanged();
  // On the window's seek signal: Seeked, once per seek.
  void OnSeeked(qint64 ms);
  void Publish(const Published& now);

  QPointer<CXQPlayerDlg> m_dlg;
  MprisPlayerAdaptor* m_playerAdaptor = nullptr;
  bool m_registered = false;

  // The window's state at the last change.
  PlayerSnapshot m_seen;

  Published m_published;
};
