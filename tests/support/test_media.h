// Small media files for tests of real audio back ends: seconds of a sine tone as MP3, WMA, WAV,
// FLAC, Ogg Vorbis, Ogg Opus or AAC in MP4 (.m4a), and files no decoder accepts. Each function answers the new file's absolute path, or an empty
// string when it could not be written.
#pragma once

#include <QString>

namespace xqtest {

// Mp3Bare: constant bit rate frames without the header that tells the length, as many older
// encoders wrote them; a decoder learns the length only once the song plays.
enum class ToneFormat { Mp3, Mp3Bare, Wma, Wav, Flac, Vorbis, Opus, M4a };

// Writes durationMs of a sine tone (44.1 kHz stereo) into folder/fileName. fileName may hold any
// characters a file name can (spaces, Chinese, '#', '%', '?', apostrophes, quotes). Encodes with
// gst-launch-1.0 in a child process; takes a fraction of a second.
QString WriteTone(const QString& folder, const QString& fileName, ToneFormat format,
                  int durationMs = 2000, int frequencyHz = 440);

// A file that starts like a WAV file but whose header and data are garbage.
QString WriteCorruptFile(const QString& folder, const QString& fileName);

// A file of zero bytes.
QString WriteEmptyFile(const QString& folder, const QString& fileName);

}  // namespace xqtest
