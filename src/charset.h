// charset.h: a message's text in its CHRS code page, as UTF-8, and names compared the configuration's way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The code pages that a message's ^ACHRS line names, as far as names are
// read in them. CHARSET_BYTES: none named, or one not known here; the text
// is taken as the bytes it is.
enum Charset : uint8_t {
  CHARSET_BYTES = 0,
  CHARSET_UTF8,
  CHARSET_CP437,
  CHARSET_CP850,
  CHARSET_CP866,
  CHARSET_LATIN1,
};

// The code page of a CHRS line's value ("CP437 2", "LATIN-1 2", "UTF-8 4"),
// without regard to case.
Charset charset_of_chrs(std::string_view value);

// text in charset, as UTF-8. Text in UTF-8 or taken as bytes is returned as
// it is.
std::string to_utf8(std::string_view text, Charset charset);

// Whether a name of the configuration (UTF-8) is the message's name (in the
// message's code page): letter case of A to Z ignored, and so is white space
// at the end of either.
bool names_match(std::string_view configured, std::string_view message_name, Charset charset);
