#include "platform/text/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned kUtf8CodePage = 65001;
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

std::string IconvName(unsigned codePage) {
  if (codePage == kUtf8CodePage) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

iconv_t OpenDecoder(unsigned codePage) {
  const char* target = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  return iconv_open(target, IconvName(codePage).c_str());
}

// The override: a plain decimal number that iconv knows; 0 when absent or unusable.
unsigned OverrideCodePage() {
  const char* value = std::getenv("XQPLAYER_ANSI_CODEPAGE");
  if (!value || !*value) return 0;
  unsigned codePage = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9' || codePage > 100000) return 0;
    codePage = codePage * 10 + static_cast<unsigned>(*p - '0');
  }
  if (codePage == 0) return 0;
  const iconv_t cd = OpenDecoder(codePage);
  if (cd == kNoDescriptor) return 0;
  iconv_close(cd);
  return codePage;
}

}  // namespace

unsigned CodePageForLocale(std::string_view locale) {
  const size_t languageEnd = locale.find_first_of("_.@");
  const std::string_view language = locale.substr(0, languageEnd);
  std::string_view territory;
  if (languageEnd != std::string_view::npos && locale[languageEnd] == '_') {
    territory = locale.substr(languageEnd + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  if (language == "zh") {
    return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
  }
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  if (language == "ru") return 1251;
  return 1252;
}

unsigned AnsiCodePage() {
  if (const unsigned codePage = OverrideCodePage()) return codePage;
  // The locale of text handling, in the C library's order of precedence.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return CodePageForLocale(value);
  }
  return 1252;
}

CodePageDecoder::CodePageDecoder(unsigned codePage) : m_cd(OpenDecoder(codePage)) {}

CodePageDecoder::~CodePageDecoder() {
  if (IsValid()) iconv_close(static_cast<iconv_t>(m_cd));
}

bool CodePageDecoder::IsValid() const { return static_cast<iconv_t>(m_cd) != kNoDescriptor; }

QString CodePageDecoder::Decode(std::string_view bytes) {
  if (!IsValid()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const iconv_t cd = static_cast<iconv_t>(m_cd);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state

  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  char16_t chunk[1024];
  // Converts (or with in null, flushes: CP1255 and CP1258 hold a base letter back until they
  // know whether a combining mark follows) into text; answers iconv's result and errno.
  const auto convert = [&](char** in, size_t* inLeft, int* error) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof chunk;
    const size_t result = iconv(cd, in, inLeft, &out, &outLeft);
    *error = errno;
    text.append(QStringView(chunk, static_cast<qsizetype>((sizeof chunk - outLeft) / 2)));
    return result;
  };
  int error = 0;
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; the input is not written
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    const size_t result = convert(&in, &inLeft, &error);
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    const int failure = error;
    convert(nullptr, nullptr, &error);  // what was held back comes before the bad byte
    text.append(QChar(QChar::ReplacementCharacter));
    if (failure != EILSEQ) break;
    ++in;  // skip the offending byte and go on with the next one
    --inLeft;
  }
  convert(nullptr, nullptr, &error);
  return text;
}

QString DecodeAnsi(std::string_view bytes) {
  CodePageDecoder decoder(AnsiCodePage());
  return decoder.Decode(bytes);
}
