// eSpeak NG's voices as modes: the user's language first, so mode 1 suits the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/sapi4/tts_objects.h"

struct EspeakVoiceEntry {
  std::string name;        // "Chinese (Mandarin, latin as Pinyin)"
  std::string identifier;  // "sit/cmn-Latn-pinyin": what espeak_SetVoiceByName opens
  std::vector<std::pair<int, std::string>> languages;  // (priority, tag), lower priority first
};

// The user's locale from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG, the first one
// set, without encoding or modifier ("zh_CN"); empty when none is set or it is C/POSIX.
std::string UserLocaleName();

// The voices as modes for locale ("zh_CN", "en_US", "" = English): voices of the locale's language
// first, closest match first (Mandarin for Chinese outside Hong Kong and Macau, Cantonese there),
// then all others in eSpeak NG's order. The plain Mandarin voice, which reads Chinese characters
// as letters and tone numbers, is left out: its Pinyin sibling reads them right.
std::vector<TtsModeInfo> OrderEspeakVoices(const std::vector<EspeakVoiceEntry>& voices,
                                           const std::string& locale);
