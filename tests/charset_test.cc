// charset_test.cc: names read in a message's CHRS code page and compared with the configuration's UTF-8.
#include "charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, ChrsValues) {
  struct Case {
    const char* value;
    Charset charset;
  } cases[] = {
      {"CP437 2", CHARSET_CP437}, {"IBMPC 2", CHARSET_CP437},  {"cp850 2", CHARSET_CP850},
      {"CP866 2", CHARSET_CP866}, {"+7_FIDO 2", CHARSET_CP866}, {"LATIN-1 2", CHARSET_LATIN1},
      {"UTF-8 4", CHARSET_UTF8},  {"ASCII 1", CHARSET_BYTES},   {"KOI8-R 2", CHARSET_BYTES},
      {"", CHARSET_BYTES},
  };
  for (const Case& c : cases) EXPECT_EQ(charset_of_chrs(c.value), c.charset) << c.value;
}

TEST(Charset, NamesInTheMessagesCodePage) {
  struct Case {
    const char* configured;  // UTF-8
    const char* message;     // the message's bytes
    Charset charset;
    bool match;
  } cases[] = {
      {"J\xC3\xB6rg Ulrich", "J\x94rg Ulrich", CHARSET_CP437, true},
      {"J\xC3\xB6rg Ulrich", "J\x94rg Ulrich", CHARSET_CP850, true},
      {"J\xC3\xB6rg Ulrich", "J\xF6rg Ulrich", CHARSET_LATIN1, true},
      {"J\xC3\xB6rg Ulrich", "J\xC3\xB6rg Ulrich", CHARSET_UTF8, true},
      {"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80", "\x8F\xA5\xE2\xE0", CHARSET_CP866, true},
      // Without a CHRS line the bytes are compared as they are.
      {"J\xC3\xB6rg Ulrich", "J\x94rg Ulrich", CHARSET_BYTES, false},
      {"J\xC3\xB6rg Ulrich", "J\xC3\xB6rg Ulrich", CHARSET_BYTES, true},
      // The same byte is another letter in another code page.
      {"J\xC3\xB6rg Ulrich", "J\x94rg Ulrich", CHARSET_CP866, false},
      // Letter case of A to Z only; trailing white space on either side.
      {"john doe", "JOHN DOE", CHARSET_BYTES, true},
      {"John Doe  ", "John Doe", CHARSET_BYTES, true},
      {"John Doe", "John Doe \t", CHARSET_CP437, true},
      {"John Doe", " John Doe", CHARSET_BYTES, false},
      {"J\xC3\xB6rg", "J\x99rg", CHARSET_CP437, false},  // \x99 is the capital
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_match(c.configured, c.message, c.charset), c.match)
        << c.configured << " / " << c.message << " / " << int(c.charset);
}

TEST(Charset, WholeHighHalves) {
  // Every byte of a DOS code page comes out as one UTF-8 character of two or
  // three bytes; LATIN-1 as two.
  for (Charset charset : {CHARSET_CP437, CHARSET_CP850, CHARSET_CP866, CHARSET_LATIN1}) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      std::string out = to_utf8(std::string(1, static_cast<char>(b)), charset);
      ASSERT_GE(out.size(), 2u) << int(charset) << " " << b;
      EXPECT_EQ(static_cast<unsigned char>(out[0]) & 0xC0, 0xC0u) << int(charset) << " " << b;
    }
  }
  EXPECT_EQ(to_utf8("\xB0\xFE", CHARSET_CP437), "\xE2\x96\x91\xE2\x96\xA0");
  EXPECT_EQ(to_utf8("plain", CHARSET_CP866), "plain");
}

}  // namespace
