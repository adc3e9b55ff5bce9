// The rules the facade and both engines share (see morv_sapi_common.h).
#include "speech/morv_sapi_common.h"

#include <algorithm>

namespace {

// A status text is built in a fixed buffer of this many characters, terminator included.
constexpr size_t kTextBufferChars = 256;

std::u16string NumberedText(unsigned long long number, std::u16string_view word) {
  const std::string digits = std::to_string(number);
  std::u16string text(digits.begin(), digits.end());
  text += word;
  text.resize(std::min(text.size(), kTextBufferChars - 1));
  return text;
}

}  // namespace

unsigned NextVoiceIndex(unsigned current, unsigned count, bool forward) {
  if (forward) return current < count ? current + 1 : 1;
  return current > 1 ? current - 1 : count;
}

std::u16string StepStatusText(unsigned value, bool up, const StatusWords& words) {
  const char16_t* word = up ? (value == 100 ? words.upLimit : words.up)
                            : (value == 0 ? words.downLimit : words.down);
  return NumberedText(value, word);
}

std::u16string DeviceStatusText(unsigned long long number, std::u16string_view name) {
  return NumberedText(number, name);
}

int CopyName(const std::u16string& name, char16_t* buf, unsigned size, int written) {
  const unsigned needed = static_cast<unsigned>(name.size()) + 1;
  if (!buf || size == 0 || size < needed) return static_cast<int>(needed);
  std::copy_n(name.c_str(), needed, buf);
  return written;
}
