/*
 * Makes test songs by running a GStreamer pipeline in a child process, and broken or empty files
 * by writing them directly. WriteTone joins a fixed sine source to the elements EncoderFor picks,
 * encodes into a temporary name in the target folder, and lets MoveInto give the result its real
 * name only after the encoder has succeeded.
 */
#include "support/test_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace xqtest {
namespace {

// Answers the part of the pipeline between the raw audio and the file sink, one argument per word,
// because no shell splits them.
QStringList EncoderFor(ToneFormat format) {
  switch (format) {
    case ToneFormat::Mp3: return {"audioconvert", "!", "lamemp3enc", "!", "xingmux"};
    // Leaves out xingmux, which would add the header that tells the length.
    case ToneFormat::Mp3Bare: return {"audioconvert", "!", "lamemp3enc", "target=bitrate", "cbr=true"};
    case ToneFormat::Wma: return {"audioconvert", "!", "avenc_wmav2", "!", "asfmux"};
    case ToneFormat::Flac: return {"audioconvert", "!", "flacenc"};
    case ToneFormat::Vorbis: return {"audioconvert", "!", "vorbisenc", "!", "oggmux"};
    case ToneFormat::Opus: return {"audioconvert", "!", "audioresample", "!", "opusenc", "!", "oggmux"};
    case ToneFormat::M4a: return {"audioconvert", "!", "avenc_aac", "!", "mp4mux"};
    case ToneFormat::Wav: break;
  }
  return {"wavenc"};
}

// Replaces folder/fileName with the file at partPath.
QString MoveInto(const QString& partPath, const QString& folder, const QString& fileName) {
  // QFile::rename does not overwrite, so an earlier file of this name has to go first. If the move
  // fails, the part file is removed too.
  const QString target = QDir(folder).absoluteFilePath(fileName);
  QFile::remove(target);
  if (!QFile::rename(partPath, target)) {
    QFile::remove(partPath);
    return {};
  }
  return target;
}

}  // namespace

QString WriteTone(const QString& folder, const QString& fileName, ToneFormat format, int durationMs,
                  int frequencyHz) {
  // The encoder writes to a fixed name in the folder (its working directory), so no caller's path
  // is ever part of a pipeline description; the file is renamed afterwards.
  static int s_serial = 0;
  // The process id keeps test programs that share a folder apart, and the serial keeps calls
  // within one process apart.
  const QString partName =
      QString("xq-tone-%1-%2.part").arg(QCoreApplication::applicationPid()).arg(++s_serial);
  // 2000 ms gives 200 buffers, or 88200 samples. Lengths round down to 10 ms, so 25 ms becomes 20
  // ms, and anything shorter than 10 ms still gets one buffer.
  const int buffers = std::max(durationMs / 10, 1);  // 441 samples = 10 ms at 44.1 kHz
  QStringList arguments = {"-q",
                           "audiotestsrc",
                           QString("num-buffers=%1").arg(buffers),
                           "samplesperbuffer=441",
                           QString("freq=%1").arg(frequencyHz),
                           "volume=0.3",
                           "!",
                           "audio/x-raw,rate=44100,channels=2",
                           "!"};
  arguments += EncoderFor(format);
  // The location is relative and resolves against the working directory set below.
  arguments += {"!", "filesink", "location=" + partName};

  QProcess encoder;
  encoder.setWorkingDirectory(folder);
  encoder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  encoder.start("gst-launch-1.0", arguments);
  // Also true when the program could not be started, since waitForFinished then answers false.
  if (!encoder.waitForFinished(30000) || encoder.exitStatus() != QProcess::NormalExit ||
      encoder.exitCode() != 0) {
    encoder.kill();
    encoder.waitForFinished();
    QFile::remove(QDir(folder).filePath(partName));
    return {};
  }
  const QString partPath = QDir(folder).filePath(partName);
  // An exit code of 0 does not prove there is output; a missing file also counts as size 0 here.
  if (QFile(partPath).size() <= 0) return {};
  return MoveInto(partPath, folder, fileName);
}

QString WriteCorruptFile(const QString& folder, const QString& fileName) {
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  QByteArray bytes("RIFF\xff\xff\xff\x7fWAVEfmt \x02\x00\x00\x00\xfe\xca", 22);
  // A fixed formula instead of random numbers, so each run gets the same bytes: 13, then 252 (7932
  // & 0xff), and so on.
  for (int i = 0; i < 4096; ++i) bytes.append(static_cast<char>((i * 7919 + 13) & 0xff));
  const QString path = QDir(folder).absoluteFilePath(fileName);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    return {};
  return path;
}

QString WriteEmptyFile(const QString& folder, const QString& fileName) {
  const QString path = QDir(folder).absoluteFilePath(fileName);
  QFile file(path);
  // Opening with Truncate is all the work: it creates the file or empties an existing one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  return path;
}

}  // namespace xqtest
