// The audio channel's command parser and its answer buffers: any command text against a channel
// over the fake device, with answer buffers of every size. Input: commands (UTF-16LE) separated by
// the unit 0x000A; the first byte of each command is the answer buffer's length.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/mci_command.h"
#include "platform/mci/sound_device_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);

  auto device = std::make_unique<FakeSoundDevice>();
  FakeSoundDevice* fake = device.get();
  fake->AddSong(u"a.mp3", 5000);
  MciChannel channel(std::move(device));
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) end = units.size();
    std::u16string command = units.substr(start, end - start);
    start = end + 1;
    const unsigned answerLen = command.empty() ? 0 : (command[0] & 0xff);
    if (!command.empty()) command.erase(0, 1);

    ParseMciCommand(command);
    // Exactly answerLen units, so writing past them is caught by the address checker.
    std::unique_ptr<char16_t[]> answer(answerLen ? new char16_t[answerLen] : nullptr);
    if (answerLen) std::memset(answer.get(), 0x5a, answerLen * sizeof(char16_t));
    const unsigned result = channel.SendString(command.c_str(), answer.get(), answerLen);
    if (answerLen) {
      bool terminated = false;
      for (unsigned i = 0; i < answerLen && !terminated; ++i) terminated = answer[i] == 0;
      FUZZ_CHECK(terminated);
      if (result != kMciOk) FUZZ_CHECK(answer[0] == 0);
    }
    fake->Advance(command.size() * 37);
  }
  return 0;
}
