// The hive text: what parses, what a write keeps byte for byte, and how set values are written.
#include <gtest/gtest.h>

#include "platform/registry/registry_hive.h"

namespace {

// The tests feed whole texts to RegistryHive::Parse, look values up or change them, and compare
// Serialize's output byte for byte. A RegValue carries raw data, with strings as UTF-16 in
// little-endian order, so expected values are spelled out as bytes. Parse yields an empty result
// for text it refuses, which is why it is checked before use.
const QString kHiveKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");

RegValue Dword(const QString& name, quint32 v) {
  QByteArray data(4, '\0');
  // Lowest byte first: 985 is 0x3d9 and becomes d9 03 00 00.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return RegValue{name, kRegDword, data};
}

// Everything a person or another program may have put in the file.
const QByteArray kForeignHive =
    "\xEF\xBB\xBF; written by hand\r\n"
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Other]\r\n"
    "; the next value is wrapped\r\n"
    "\"Bin\"=hex:01,02,\\\r\n"
    "    03,04\r\n"
    "\"a\"=hex(1):00,d8,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
    "  \"Spaced\"=   \"x\"  \r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\r\n"
    "\"Volume\"=dword:000003e8\r\n"
    "; keep me\r\n"
    "\r\n"
    "[hkey_current_user\\other]\r\n"
    "\"Bad\"=\"\xff\xfe\"\r\n"
    "\"BIN\"=hex:05";

TEST(RegistryHiveTest, TextSurvivesParsingUnchanged) {
  auto hive = RegistryHive::Parse(kForeignHive);
  ASSERT_TRUE(hive);
  // This covers the byte order mark, CRLF line ends, invalid UTF-8 and a last line without a line
  // end.
  EXPECT_EQ(hive->Serialize(), kForeignHive);
}

TEST(RegistryHiveTest, SettingValuesRewritesOnlyThoseLines) {
  auto hive = RegistryHive::Parse(kForeignHive);
  ASSERT_TRUE(hive);
  // The line keeps the spelling "Volume" that is already in the file; only the data changes.
  hive->SetValue(kHiveKey, Dword("volume", 985));     // existing, another letter case
  hive->SetValue(kHiveKey, Dword("ReadLrc", 1));      // new in a key followed by a comment
  hive->SetValue("HKEY_CURRENT_USER\\Other", Dword("New", 2));  // new in a key of two sections
  hive->SetValue("HKEY_CURRENT_USER\\Fresh", Dword("F", 3));    // new key
  hive->SetValue(kHiveKey, Dword("ReadLrc", 1));      // unchanged: nothing happens
  QByteArray expected = kForeignHive;
  // The new value goes right after the key's last value, ahead of the comment, and takes the CRLF
  // used there.
  expected.replace("\"Volume\"=dword:000003e8\r\n",
                   "\"Volume\"=dword:000003d9\r\n\"ReadLrc\"=dword:00000001\r\n");
  // The last of the two sections receives the value. Its final line had no line end, so one is
  // added first, as a plain LF.
  expected.replace("\"BIN\"=hex:05", "\"BIN\"=hex:05\n\"New\"=dword:00000002\n");
  expected += "\n[HKEY_CURRENT_USER\\Fresh]\n\"F\"=dword:00000003\n";
  EXPECT_EQ(hive->Serialize(), expected);
  auto again = RegistryHive::Parse(hive->Serialize());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->FindValue(kHiveKey, "VOLUME")->data, Dword("", 985).data);
}

TEST(RegistryHiveTest, LookupsFollowTheLastDefinitionInAnyLetterCase) {
  auto hive = RegistryHive::Parse(kForeignHive);
  ASSERT_TRUE(hive);
  EXPECT_TRUE(hive->HasKey("hkey_local_machine\\software\\xq\\xqplayer"));
  // A key counts only if it has a section of its own; being the parent of one is not enough.
  EXPECT_FALSE(hive->HasKey("HKEY_CURRENT_USER"));
  // "Bin" appears in two sections under two spellings, and the later 05 wins over 01,02,03,04.
  EXPECT_EQ(hive->FindValue("HKEY_CURRENT_USER\\OTHER", "bin")->data, QByteArray("\x05"));
  // The length is passed because the data contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(hive->FindValue("HKEY_CURRENT_USER\\Other", "a")->data, QByteArray("\x00\xd8\x00\x00", 4));
  EXPECT_EQ(hive->FindValue("HKEY_CURRENT_USER\\Other", "Spaced")->data, QByteArray("x\0\0\0", 4));
  EXPECT_EQ(hive->FindValue("HKEY_CURRENT_USER\\Other", "Bad")->data,
            QByteArray("\xfd\xff\xfd\xff\0\0", 6));  // invalid UTF-8 reads as U+FFFD
  EXPECT_EQ(hive->FindValue("HKEY_CURRENT_USER\\Other", "Volume"), nullptr);
  int visited = 0;
  hive->ForEachValue([&](const QString& key, const RegValue& v) {
    ++visited;
    // A visited value must be the one a lookup finds, so overridden definitions are not visited.
    EXPECT_EQ(hive->FindValue(key, v.name)->data, v.data) << qPrintable(v.name);
  });
  // Bin, a, Multi, Spaced and Bad in one key and Volume in the other; the two spellings of Bin
  // count once.
  EXPECT_EQ(visited, 6);
}

// How the player writes the values it sets.
TEST(RegistryHiveTest, SetValuesAreWrittenInTheirPlainestExactForm) {
  // A string is quoted only if its data is valid UTF-16, ends in a zero character and holds no
  // line break; otherwise it is written as hex(1). So the lone d800 becomes hex, while the pair
  // d83d de00 becomes one UTF-8 character. The dword form needs exactly four bytes, and the empty
  // name is written as @.
  struct Case {
    RegValue value;
    const char* line;
  } cases[] = {
      {Dword("Volume", 0xfffffffe), "\"Volume\"=dword:fffffffe"},
      {{"S", kRegSz, QByteArray("a\0\"\0\\\0\0\0", 8)}, R"("S"="a\"\\")"},
      {{"NoZero", kRegSz, QByteArray("a\0", 2)}, "\"NoZero\"=hex(1):61,00"},
      {{"Lone", kRegSz, QByteArray("\x00\xd8\x00\x00", 4)}, "\"Lone\"=hex(1):00,d8,00,00"},
      {{"Pair", kRegSz, QByteArray("\x3d\xd8\x00\xde\x00\x00", 6)}, "\"Pair\"=\"\xf0\x9f\x98\x80\""},
      {{"Nl", kRegSz, QByteArray("\n\0\0\0", 4)}, "\"Nl\"=hex(1):0a,00,00,00"},
      {{"Empty", kRegSz, {}}, "\"Empty\"=hex(1):"},
      {{"", kRegBinary, QByteArray("\x01\xab", 2)}, "@=hex:01,ab"},
      {{"Short", kRegDword, QByteArray("\x01", 1)}, "\"Short\"=hex(4):01"},
      {{"Q", 0xb, QByteArray(8, '\0')}, "\"Q\"=hex(b):00,00,00,00,00,00,00,00"},
  };
  for (const Case& c : cases) {
    RegistryHive hive;
    hive.SetValue(kHiveKey, c.value);
    const QByteArray text = hive.Serialize();
    EXPECT_EQ(text, "Windows Registry Editor Version 5.00\n\n[" + kHiveKey.toUtf8() + "]\n" + c.line + "\n");
    auto parsed = RegistryHive::Parse(text);
    ASSERT_TRUE(parsed) << c.line;
    // The whole value is compared, so the type has to survive as well as the data.
    EXPECT_EQ(*parsed->FindValue(kHiveKey, c.value.name), c.value) << c.line;
  }
}

TEST(RegistryHiveTest, WhatIsNotAHive) {
  // Each text breaks one rule, so a parser that became more lenient fails on a case of its own:
  // dword:1, for instance, lacks the eight digits.
  const char* const texts[] = {
      "",
      "; only a comment\n",
      "REGEDIT4\n[K]\n",
      "Windows Registry Editor Version 5.00\n\"v\"=dword:00000001\n",  // value outside a key
      "Windows Registry Editor Version 5.00\n[K\n",
      "Windows Registry Editor Version 5.00\n[]\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"v\"=dword:1\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex:1,,2\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex:01,\\\n",  // wrapped into nothing
      "Windows Registry Editor Version 5.00\n[K]\n\"v=\"x\"\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"v\"=\"x\" y\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex(zz):00\n",
  };
  for (const char* text : texts) EXPECT_FALSE(RegistryHive::Parse(text)) << text;
  // The header alone is a valid hive without keys, even with no line end.
  EXPECT_TRUE(RegistryHive::Parse("Windows Registry Editor Version 5.00"));
  // Blank lines and comments may stand before the header.
  EXPECT_TRUE(RegistryHive::Parse("\n; c\nWindows Registry Editor Version 5.00\n[K]\n@=\"\"\n"));
}

TEST(RegistryHiveTest, LongWrappedDataJoinsIntoOneValue) {
  QByteArray text = "Windows Registry Editor Version 5.00\n[K]\n\"v\"=hex:";
  // Each pass adds one byte and one continuation, so 40000 wrapped lines and the final ff make
  // 40001 bytes.
  for (int i = 0; i < 40000; ++i) text += "0f,\\\n  ";
  text += "ff\n";
  auto hive = RegistryHive::Parse(text);
  ASSERT_TRUE(hive);
  const QByteArray data = hive->FindValue("K", "v")->data;
  ASSERT_EQ(data.size(), 40001);
  EXPECT_EQ(data.count('\x0f'), 40000);
  // The joined value is still written back in its wrapped form, as it was not set.
  EXPECT_EQ(hive->Serialize(), text);
}

}  // namespace
