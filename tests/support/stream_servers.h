// Servers on the loopback address for tests of stations and songs on the network: Debian's
// Icecast fed by ffmpeg, python3's plain HTTP server, and a server that never answers. Each lives
// in a folder of the test's own and ends with its object.
#pragma once

#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace xqtest {

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Fetches url with python3's client (with HTTP basic credentials user:password when given);
// answers whether it succeeded within timeoutMs, and the first bytes of the body in *body.
bool FetchUrl(const QString& url, QByteArray* body = nullptr, const QString& credentials = {},
              int timeoutMs = 3000);

// Icecast with a configuration of its own on a free port, run as the test's user (as root, it
// changes to nobody, as Icecast insists, so its folder is one of its own under /tmp that nobody
// can reach); its web root serves files with range requests.
class IcecastServer {
public:
  IcecastServer();
  ~IcecastServer();
  IcecastServer(const IcecastServer&) = delete;
  IcecastServer& operator=(const IcecastServer&) = delete;

  // Empty if icecast2, ffmpeg and python3 are installed, else the first one missing.
  static QString MissingProgram();
  bool IsRunning() const { return m_running; }
  QString Error() const { return m_error; }

  QString Url(const QString& pathOnServer) const;  // http://127.0.0.1:<port>/<path>
  QString WebRoot() const;                         // files put here are served, with ranges

  // Feeds mount (e.g. "live.mp3") with a tone of hz as MP3, the station named name, in real time;
  // answers once listeners can hear it (false after 10 s).
  bool StartSource(const QString& mount, int hz, const QString& name);
  // Ends the source: the mount goes away and its listeners lose their connection.
  void StopSource();
  // The title the mount sends from now on (ICY StreamTitle), set through the admin interface.
  bool SetTitle(const QString& mount, const QString& title);
  // The server's process, to stop and continue it (a server that stalls).
  qint64 ServerPid() const { return m_server.processId(); }

private:
  QTemporaryDir m_folder{"/tmp/xqplayer-icecast-XXXXXX"};
  QString m_dir;
  int m_port = 0;
  QProcess m_server;
  QProcess m_source;
  bool m_running = false;
  QString m_error;
};

// python3 -m http.server on a free port, serving dir: no range requests, so nothing it serves
// can seek.
class PlainHttpServer {
public:
  explicit PlainHttpServer(const QString& dir);
  ~PlainHttpServer();
  bool IsRunning() const { return m_running; }
  QString Url(const QString& name) const;

private:
  int m_port = 0;
  QProcess m_process;
  bool m_running = false;
};

// Listens on a free port and never answers: connections are taken by the system and left waiting,
// as a server that hangs leaves them.
class SilentServer {
public:
  SilentServer();
  QString Url(const QString& path) const;

private:
  QTcpServer m_server;
};

}  // namespace xqtest
