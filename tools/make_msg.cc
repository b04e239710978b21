// make_msg.cc: writes FTS-0001 stored messages from their text descriptions.
//
//   make_msg OUT_DIR SOURCE.txt...   writes OUT_DIR/NAME.msg for SOURCE NAME.txt
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "msg_file.h"

// Turns each text description into a stored message: the source is read whole, parsed into fields,
// built into bytes and written in binary to the output directory. The first failure ends the run
// with 1, leaving messages already written in place; too few arguments give 2.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_msg OUT_DIR SOURCE.txt...\n");
    return 2;
  }
  std::string out_dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string source = argv[i];
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    MsgFields fields;
    std::string error;
    // When the source did not open, parsing is skipped and error stays empty, which selects
    // "cannot read" below.
    if (!in || !parse_msg_description(text.str(), fields, error)) {
      std::fprintf(stderr, "make_msg: %s: %s\n", source.c_str(),
                   error.empty() ? "cannot read" : error.c_str());
      return 1;
    }
    std::string name = source.substr(source.rfind('/') + 1);
    // Only the last extension is replaced: "src/a.b.txt" gives "a.b.msg".
    name = name.substr(0, name.rfind('.')) + ".msg";
    std::ofstream out(out_dir + "/" + name, std::ios::binary | std::ios::trunc);
    std::string msg = build_msg(fields);
    out.write(msg.data(), static_cast<std::streamsize>(msg.size()));
    if (!out) {
      std::fprintf(stderr, "make_msg: cannot write %s/%s\n", out_dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
