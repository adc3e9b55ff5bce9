// The legacy 8-bit code page that stands in for the thread's ANSI code page, and decoding of text
// in it through iconv. Invalid or incomplete byte sequences become U+FFFD; nothing fails.
#pragma once

#include <QString>

#include <string_view>

// The code page the user's locale would have as its ANSI code page on the other desktop:
// zh_TW/zh_HK/zh_MO 950, other zh 936 (GBK), ja 932, ko 949, ru 1251, anything else 1252.
// XQPLAYER_ANSI_CODEPAGE (a decimal number iconv knows as CP<n>, or 65001 for UTF-8) overrides it.
unsigned AnsiCodePage();

// The code page of a locale name such as "zh_CN.UTF-8" (the rule of AnsiCodePage).
unsigned CodePageForLocale(std::string_view locale);

// Decodes 8-bit or multi-byte text of one code page. Keeps its iconv descriptor, so one object
// can decode many short texts (the lines of a file) cheaply. Not thread-safe.
class CodePageDecoder {
public:
  explicit CodePageDecoder(unsigned codePage);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // False when iconv does not know the code page; Decode then maps bytes as ISO 8859-1.
  bool IsValid() const;
  // Every byte is decoded, zero bytes included.
  QString Decode(std::string_view bytes);

private:
  void* m_cd;  // iconv_t
};

// Decodes bytes in the ANSI code page of AnsiCodePage().
QString DecodeAnsi(std::string_view bytes);
