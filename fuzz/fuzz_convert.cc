// fuzz_convert.cc: one converter, bytes in, through the real reader, rule and
// writer, with an old part of any length. FUZZ_KIND names the tosser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "robots/robots.h"

namespace {

// Small blocks of a size the input chooses, so that lines, CR LF pairs and
// steps back fall across block ends.
size_t read_block = 64;
size_t write_block = 64;

std::string convert(const std::string& input, uint64_t old_part) {
  StringSource source(input);
  TextReader in(source, read_block);
  StringSink sink;
  TextWriter out(sink, write_block);
  convert_stream(FUZZ_KIND, in, out, old_part);
  if (!out.flush()) std::abort();
  return sink.data;
}

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The reading conventions one byte at a time: pieces of at most 1023
// characters, a CR dropped and the byte behind it taken as it is, a Ctrl-Z
// dropped, or ending the read as the end of the input does where the
// reader is told so.
std::vector<std::string> model_pieces(const std::string& input, CtrlZRule ctrl_z) {
  std::vector<std::string> pieces;
  size_t i = 0;
  for (;;) {
    std::string piece;
    bool ended = false;
    while (piece.size() < LINE_CAPACITY - 1) {
      if (i == input.size()) {
        ended = true;
        break;
      }
      char c = input[i++];
      if (c == '\r') {
        if (i == input.size()) {
          ended = true;
          break;
        }
        c = input[i++];
      }
      if (c == CTRL_Z) {
        if (ctrl_z == CTRL_Z_ENDS) break;
        continue;
      }
      piece += c;
      if (c == '\n') break;
    }
    if (piece.empty()) return pieces;  // the input ends, or a Ctrl-Z came first
    pieces.push_back(piece);
    if (ended) return pieces;
  }
}

void check_reader(const std::string& input, CtrlZRule ctrl_z) {
  StringSource source(input);
  TextReader in(source, read_block, ctrl_z);
  std::vector<std::string> pieces;
  char line[LINE_CAPACITY];
  while (size_t n = in.read_line(line)) {
    std::string piece(line, n);
    size_t zero = piece.find('\0');
    check(in.first_zero() == (zero == std::string::npos ? n : zero));
    pieces.push_back(piece);
  }
  check(pieces == model_pieces(input, ctrl_z));
}

// The written-form scan of today's robots as it reads plainly, one byte at a
// time and in the order of its conditions: the quick path (a table of byte
// classes, the refusal at the blanks behind the tag) must agree with it.
bool plain_line_form(const char* line, size_t len, bool lower_case) {
  if (len == 0 || line[0] == '-') return false;
  bool letter_or_digit = false;
  size_t i = 0;
  for (; i < len && line[i] != ' ' && line[i] != '\n'; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!(lower_case ? robot::is_tag_char(c) : is_area_name_char(c))) return false;
    if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter_or_digit = true;
  }
  if (i == 0 || !letter_or_digit || line[i - 1] == ':') return false;
  if (robot::is_count(std::string_view(line, len), {" area"})) return false;
  if (std::memchr(line, '\r', len)) return false;
  if (i == len || line[i] == '\n') return true;
  return i + 1 < len && line[i + 1] != ' ' && line[i + 1] != '\t' && line[i + 1] != '\n';
}

// Every line of the input, as the frame and the rules hand lines to the
// test: with its newline, and without it.
void check_line_form(const std::string& input) {
  size_t start = 0;
  while (start < input.size()) {
    size_t nl = input.find('\n', start);
    size_t end = nl == std::string::npos ? input.size() : nl + 1;
    for (size_t len : {end - start, nl == std::string::npos ? end - start : end - start - 1})
      for (bool lower_case : {true, false})
        check(is_robot_line_form(input.data() + start, len, lower_case) ==
              plain_line_form(input.data() + start, len, lower_case));
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first two bytes say how much of the input is old text, the third
  // how large the blocks are.
  uint64_t old_part = (static_cast<uint64_t>(data[0]) << 8 | data[1]);
  if (old_part == 0xFFFF) old_part = WHOLE_FILE;
  read_block = data[2] % 64 + 1;
  write_block = data[2] / 4 + 1;
  std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  check_line_form(input);
  check_reader(input, CTRL_Z_DROPPED);
  check_reader(input, CTRL_Z_ENDS);
  std::string output = convert(input, old_part);

  // Every line end is written as CR LF.
  for (size_t i = 0; i < output.size(); ++i)
    if (output[i] == '\n') check(i > 0 && output[i - 1] == '\r');

  if (FUZZ_KIND == TOSSER_FASTECHO) {
    // Only whole lines, and none that the rule would have dropped outright.
    check(output.empty() || output.compare(output.size() - 2, 2, "\r\n") == 0);
    for (const std::string& line : lines_of(output)) {
      check(line.empty() || line[0] != '.');
      if (line.empty() || line[0] == ' ') continue;
      for (size_t i = 0; i < line.size() && !is_white(static_cast<unsigned char>(line[i])); ++i)
        check(is_area_name_char(static_cast<unsigned char>(line[i])));
    }
  } else if (FUZZ_KIND >= TOSSER_HPT) {
    // Today's robots' rules write whole lines only (an old last line may
    // lack its line end), each a tag and a description or the tag alone; the
    // list converts to itself, whatever the input was; and its lines that
    // any robot's written form takes pass auto's conversion unchanged.
    if (old_part == 0)
      check(output.empty() || output.compare(output.size() - 2, 2, "\r\n") == 0);
    check(convert(output, WHOLE_FILE) == output);
    std::string written_form;
    for (const std::string& line : lines_of(output)) {
      check(!line.empty() && robot::is_tag_char(static_cast<unsigned char>(line[0])));
      if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos) continue;
      std::string with_newline = line + "\n";
      if (is_robot_output_line(with_newline.c_str(), with_newline.size()))
        written_form += line + "\r\n";
    }
    check(convert(written_form, WHOLE_FILE) == written_form);
    StringSource source(written_form);
    TextReader in(source, read_block);
    StringSink sink;
    TextWriter out(sink, write_block);
    convert_stream(TOSSER_AUTO, in, out, WHOLE_FILE);
    check(out.flush() && sink.data == written_form);
  } else {
    // Without old text, a SqaFix list ends with a whole line; GEcho keeps a
    // last line without a line end as it came.
    if (FUZZ_KIND == TOSSER_SQAFIX && old_part == 0)
      check(output.empty() || output.compare(output.size() - 2, 2, "\r\n") == 0);
    // Every line of the result that is in the written form passes through
    // a later conversion unchanged. (A CR inside a line does not: the reader
    // drops every other one.)
    std::string written_form;
    for (const std::string& line : lines_of(output)) {
      if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos) continue;
      std::string with_newline = line + "\n";
      if (robot_rules(FUZZ_KIND).written_form(with_newline.c_str(), with_newline.size()))
        written_form += line + "\r\n";
    }
    check(convert(written_form, WHOLE_FILE) == written_form);
  }
  return 0;
}
