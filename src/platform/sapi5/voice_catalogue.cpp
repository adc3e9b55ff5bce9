/*
 * Turns the service's voice list into distinct voices, sorts them for the user and stores them in
 * a small text file. Order matters throughout: parsing keeps the service's, sorting moves voices
 * only between ranks, and the cache gives back the order it was given. Parsing passes over a bad
 * line, while reading the cache gives up the whole file for one.
 */
#include "platform/sapi5/voice_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <set>

namespace sapi5 {
namespace {

// First line of the cache; a file that starts otherwise is not read.
constexpr std::string_view kCacheHeader = "xqplayer-speechd-voices 1";

// Makes tags comparable whichever way they are written: "en_US" and "en-US" both become "en-us".
// The cast to unsigned char is needed because tolower is undefined for negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  return out;
}

// The part before the first separator: "zh-CN" gives "zh", and a tag without one, such as "de", is
// taken whole.
std::string PrimaryLanguage(std::string_view tag) {
  std::string primary = Lower(tag.substr(0, tag.find_first_of("-_")));
  if (primary == "cmn") primary = "zh";  // Mandarin is the Chinese the locale names
  return primary;
}

}  // namespace

std::vector<ServiceVoice> ParseVoiceList(std::string_view reply) {
  std::vector<ServiceVoice> voices;
  std::set<std::string> seen;
  size_t pos = 0;
  while (pos < reply.size()) {
    size_t end = reply.find('\n', pos);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only data lines: three digits and a dash.
    if (line.size() < 5 || line[3] != '-') continue;
    line.remove_prefix(4);
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos || tab1 == 0) continue;
    const size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view name = line.substr(0, tab1);
    const std::string_view language =
        line.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
    const std::string_view variant =
        tab2 == std::string_view::npos ? std::string_view("none") : line.substr(tab2 + 1);
    // Where the '+' must be if the name ends in its variant: "Alice+whisper" has 13 characters and
    // "whisper" 7, so plus is 13 - 8 = 5 and the entry is skipped. The min keeps the subtraction
    // from wrapping when the name is the shorter one; the size test below then fails before
    // name[plus] is read.
    const size_t plus = name.size() - std::min(name.size(), variant.size() + 1);
    if (variant != "none" && name.size() > variant.size() + 1 && name[plus] == '+' &&
        name.substr(plus + 1) == variant)
      continue;
    // The first entry of a name wins, along with its language.
    if (!seen.insert(std::string(name)).second) continue;
    voices.push_back({std::string(name), std::string(language)});
  }
  return voices;
}

void OrderForLanguage(std::vector<ServiceVoice>* voices, std::string_view userLanguage) {
  const std::string exact = Lower(userLanguage);
  const std::string primary = PrimaryLanguage(userLanguage);
  // For the user language "zh-CN", a "zh_CN" voice ranks 0, "cmn" or "zh-TW" 1 and "en-US" 2.
  auto rank = [&](const ServiceVoice& voice) {
    if (Lower(voice.language) == exact) return 0;
    if (PrimaryLanguage(voice.language) == primary) return 1;
    return 2;
  };
  // The sort has to be stable: voices of equal rank must keep the order they came in.
  std::stable_sort(voices->begin(), voices->end(),
                   [&](const ServiceVoice& a, const ServiceVoice& b) { return rank(a) < rank(b); });
}

std::string UserLanguage() { return QLocale().name().replace('_', '-').toStdString(); }

std::string VoiceCachePath() {
  // Relative values are invalid by the XDG rules and are ignored.
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.cache";
  return (base + "/xqplayer/speechd-voices").toStdString();
}

// The cache: the header line, then one "name<TAB>language" line per voice, each line ended by a
// line feed (a missing last one means the file was cut short).
bool WriteVoiceCache(const std::string& path, const std::vector<ServiceVoice>& voices) {
  std::string text(kCacheHeader);
  text += '\n';
  for (const ServiceVoice& voice : voices) {
    const std::string_view bad = "\t\r\n";
    // ReadVoiceCache refuses the whole file for one malformed line, so a single such voice written
    // here would cost all the others. An empty language is allowed on both sides.
    if (voice.name.empty() || voice.name.find_first_of(bad) != std::string::npos ||
        voice.language.find_first_of(bad) != std::string::npos)
      continue;
    text += voice.name + '\t' + voice.language + '\n';
  }
  const QString file = QString::fromStdString(path);
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
  // QSaveFile writes to a temporary file and puts it in place of the old one only in commit, so
  // each early return leaves the old cache as it was.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

// All or nothing: the voices read so far are dropped at the first bad line. A file with just the
// header gives an empty list too, so callers cannot tell that from a missing or damaged one.
std::vector<ServiceVoice> ReadVoiceCache(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  const std::string_view text(data.constData(), static_cast<size_t>(data.size()));
  std::vector<ServiceVoice> voices;
  size_t pos = 0;
  bool header = true;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return {};
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (header) {
      if (line != kCacheHeader) return {};
      header = false;
      continue;
    }
    const size_t tab = line.find('\t');
    // Exactly one tab, and not at the start: in "Alice<TAB>en-US" it is at 5, which splits the
    // line into "Alice" and "en-US".
    if (tab == 0 || tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos ||
        line.find('\r') != std::string_view::npos)
      return {};
    voices.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return voices;
}

}  // namespace sapi5
