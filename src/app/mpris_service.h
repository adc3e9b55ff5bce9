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

#include <optional>

#include "app/playback_status_rule.h"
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

  // org.mpris.MediaPlayer2.Player: properties as the player stands at the moment of asking. A
  // value that changed since it was last signalled is signalled first (PropertiesChanged goes out
  // before the answer), so a client that follows the signals never holds a value a poll would
  // not give. While a song opens, they stay as they were before it.
  QString PlaybackStatus() { return Fresh().status; }
  QString LoopStatus() { return Fresh().loop; }
  void SetLoopStatus(const QString& loop);
  double Volume() { return Fresh().volume; }
  void SetVolume(double volume);
  QVariantMap Metadata();
  qint64 Position();  // changes as the song plays: never signalled, jumps come as Seeked
  bool CanGoNext() { return Fresh().canGoNext; }
  bool CanGoPrevious() { return CanGoNext(); }
  bool CanPlay() { return Fresh().canPlay; }
  bool CanPause() { return Fresh().canPause; }
  bool CanSeek() { return Fresh().canSeek; }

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
    QString status = QStringLiteral("Stopped");
    QString loop = QStringLiteral("None");
    double volume = 0;
    Track track;
    bool canGoNext = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
  };

  // The channel's answer to "status sound <item>"; the window's answer buffers are never touched.
  QString Query(QStringView item) const;
  // A song is open or opening (it has a mode).
  bool SongIsOpen() const;
  Track CurrentTrack(bool open, qint64 lengthMs) const;
  static QVariantMap MetadataOf(const Track& track);
  static QDBusObjectPath TrackIdOf(const Track& track);

  // The properties as the player stands now; empty while a song opens (they then stay as they
  // were). Reads the window's state and the channel's, and moves the status rule on.
  std::optional<Published> Observe();
  // Observes, and signals what changed since the last signal (on the window's change signal and
  // before each property is answered).
  void Refresh();
  // Refresh, then the properties as now signalled.
  const Published& Fresh();
  // On the window's seek signal: Seeked, once per seek.
  void OnSeeked(qint64 ms);
  void Publish(const Published& now);

  QPointer<CXQPlayerDlg> m_dlg;
  MprisPlayerAdaptor* m_playerAdaptor = nullptr;
  bool m_registered = false;
  PlaybackStatusRule m_statusRule;
  Published m_published;  // as last signalled
};
