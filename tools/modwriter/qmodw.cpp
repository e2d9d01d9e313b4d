// qmodw: writes one relocatable object module from a text description.
// Exit 0 written, 1 a description or file error, 2 wrong arguments.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "modwriter/mw_text.h"

static bool read_all(const char *path, std::string *text) {
  // "-" reads standard input instead of a file.
  if (strcmp(path, "-") == 0) {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Binary mode keeps the bytes unchanged; carriage returns are removed later by mw_text_read.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int main(int argc, char **argv) {
  // Help counts only as the single argument.
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(mw_text_usage, stdout);
    return 0;
  }
  if (argc != 3) {
    fputs(mw_text_usage, stderr);
    return 2;
  }
  std::string text;
  if (!read_all(argv[1], &text)) {
    fprintf(stderr, "qmodw: cannot read %s\n", argv[1]);
    return 1;
  }
  mw_text description;
  std::string error = mw_text_read(text, &description);
  if (!error.empty()) {
    fprintf(stderr, "qmodw: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<u8> bytes = mw_write(description.module);
  // The cut applies to the whole written module, whatever records it splits.
  if (description.cut) bytes = mw_cut(bytes, *description.cut);
  FILE *out = fopen(argv[2], "wb");
  // Writing fails when the file cannot be opened, when fewer bytes are written, or when fclose
  // reports an error while flushing.
  bool written = out != nullptr && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr && fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "qmodw: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
