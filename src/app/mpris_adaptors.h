// The two D-Bus interfaces of the media-player object, as thin adaptors over MprisService.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

// Only pointers to the service appear here, so its name is enough; the calls on it are in the
// .cpp.
class MprisService;

// org.mpris.MediaPlayer2: the application itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
  explicit MprisRootAdaptor(MprisService* service);

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Plumtone"); }
  // The base name of the desktop file, without its suffix, by which a desktop finds the launcher
  // and icon.
  QString DesktopEntry() const { return QStringLiteral("xqplayer"); }
  // OpenUri takes local files of the song and playlist types the player reads.
  QStringList SupportedUriSchemes() const {
    // MprisService::OpenUri takes http(s) addresses, and file URIs whose host is empty or
    // localhost; keep this list in step with it.
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
  }
  QStringList SupportedMimeTypes() const;

public slots:
  void Raise();
  void Quit();

private:
  // Not owned: the service is this adaptor's parent and deletes it.
  MprisService* m_service;
};

// org.mpris.MediaPlayer2.Player: playback.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(bool Shuffle READ Shuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

public:
  explicit MprisPlayerAdaptor(MprisService* service);

  QString PlaybackStatus() const;
  QString LoopStatus() const;
  void SetLoopStatus(const QString& loop);
  // One speed only; a rate set from outside is ignored, as for any rate outside the range.
  double Rate() const { return 1.0; }
  // The empty setter keeps Rate writable on the bus, so a client's write succeeds without effect
  // instead of being answered with an error.
  void SetRate(double) {}
  bool Shuffle() const { return false; }
  QVariantMap Metadata() const;
  double Volume() const;
  void SetVolume(double volume);
  // In microseconds: a channel position of 2500 ms is answered as 2500000.
  qlonglong Position() const;
  bool CanGoNext() const;
  // Always the same answer as CanGoNext, since the service derives both from the list having rows.
  bool CanGoPrevious() const;
  bool CanPlay() const;
  bool CanPause() const;
  bool CanSeek() const;
  bool CanControl() const { return true; }

public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  // Relative and in microseconds. At 3000 ms, an Offset of -5000000 gives -2000 ms, which the
  // service raises to 0; a target past a known length acts as Next.
  void Seek(qlonglong Offset);
  // Absolute, in microseconds. The service ignores the call if TrackId is not the current song's
  // or Position lies outside 0 to its length.
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
  // QtDBus fills in the trailing message parameter itself; clients see a method that takes Uri
  // alone.
  void OpenUri(const QString& Uri, const QDBusMessage& message);

signals:
  // Emitted by MprisService::OnSeeked once registered; QtDBus relays an adaptor's signals to the
  // bus.
  void Seeked(qlonglong Position);

private:
  MprisService* m_service;
};
