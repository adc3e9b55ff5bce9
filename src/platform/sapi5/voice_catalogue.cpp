#include "platform/sapi5/voice_catalogue.h"

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <set>

namespace sapi5 {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  return out;
}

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
    const size_t plus = name.size() - std::min(name.size(), variant.size() + 1);
    if (variant != "none" && name.size() > variant.size() + 1 && name[plus] == '+' &&
        name.substr(plus + 1) == variant)
      continue;
    if (!seen.insert(std::string(name)).second) continue;
    voices.push_back({std::string(name), std::string(language)});
  }
  return voices;
}

void OrderForLanguage(std::vector<ServiceVoice>* voices, std::string_view userLanguage) {
  const std::string exact = Lower(userLanguage);
  const std::string primary = PrimaryLanguage(userLanguage);
  auto rank = [&](const ServiceVoice& voice) {
    if (Lower(voice.language) == exact) return 0;
    if (PrimaryLanguage(voice.language) == primary) return 1;
    return 2;
  };
  std::stable_sort(voices->begin(), voices->end(),
                   [&](const ServiceVoice& a, const ServiceVoice& b) { return rank(a) < rank(b); });
}

std::string UserLanguage() { return QLocale().name().replace('_', '-').toStdString(); }

}  // namespace sapi5
