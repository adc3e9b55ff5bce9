#include "platform/mci/mci_command.h"

#include <climits>

namespace {

enum class Argument { None, Path, Number };

// A form is its fixed text before the argument, the argument, and the fixed text after it.
struct CommandForm {
  std::u16string_view head;
  Argument argument;
  std::u16string_view tail;
  MciVerb verb;
  bool notify = false;
};

constexpr CommandForm kForms[] = {
    // The two opens differ in their fixed tails: no path turns one into the other.
    {u"open \"", Argument::Path, u"\" alias sound notify", MciVerb::Open, true},
    {u"open \"", Argument::Path, u"\" alias sound", MciVerb::Open},
    {u"close sound", Argument::None, u"", MciVerb::Close},
    {u"play sound", Argument::None, u"", MciVerb::Play},
    {u"pause sound", Argument::None, u"", MciVerb::Pause},
    {u"resume sound", Argument::None, u"", MciVerb::Resume},
    {u"seek sound to ", Argument::Number, u"", MciVerb::Seek},
    {u"status sound position", Argument::None, u"", MciVerb::StatusPosition},
    {u"status sound length", Argument::None, u"", MciVerb::StatusLength},
    {u"status sound mode", Argument::None, u"", MciVerb::StatusMode},
    {u"status sound volume", Argument::None, u"", MciVerb::StatusVolume},
    {u"setaudio sound volume to ", Argument::Number, u"", MciVerb::SetVolume},
};

// "%d" as written by a decimal formatter: an optional minus sign and at least one digit.
std::optional<int64_t> ParseDecimal(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == u'-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MciCommand> ParseMciCommand(std::u16string_view text) {
  for (const CommandForm& form : kForms) {
    if (form.argument == Argument::None) {
      if (text == form.head) return MciCommand{form.verb, {}, 0};
      continue;
    }
    if (text.size() < form.head.size() + form.tail.size() || !text.starts_with(form.head) ||
        !text.ends_with(form.tail))
      continue;
    const std::u16string_view argument =
        text.substr(form.head.size(), text.size() - form.head.size() - form.tail.size());
    if (form.argument == Argument::Path) {
      // The path is everything between the fixed head and the fixed tail, quotes included: the
      // form has nothing after the path for a quote in it to change.
      if (argument.empty()) return std::nullopt;
      return MciCommand{form.verb, std::u16string(argument), 0, form.notify};
    }
    const std::optional<int64_t> number = ParseDecimal(argument);
    if (!number) return std::nullopt;
    return MciCommand{form.verb, {}, *number};
  }
  return std::nullopt;
}
