// The preprocessor's line reader: every line of a file comes back whole,
// ending in one newline, however long it is and whatever bytes it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "description/cpp_files.h"

namespace {

// The lines cpp_fgets_line reads from a file holding `bytes`, until it
// reports the end (0) or an error (the text "<error>").
std::vector<std::string> read_lines(const std::string &bytes) {
  FILE *f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  char *text = nullptr;
  size_t capacity = 0;
  for (int got; (got = cpp_fgets_line(f, &text, &capacity)) != 0;) {
    if (got < 0) {
      lines.push_back("<error>");
      break;
    }
    lines.push_back(text);
  }
  std::free(text);
  std::fclose(f);
  return lines;
}

std::string with_zero(const std::string &before, const std::string &after) {
  return before + std::string(1, '\0') + after;
}

struct line_case {
  const char *id;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(cpp_files, lines_come_back_whole) {
  const std::string a255(255, 'a'), a256(256, 'a'), a998(998, 'a'), a999(999, 'a'), a9000(9000, 'a');
  const line_case cases[] = {
      {"empty file", "", {}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"last line without newline", "a\nbc", {"a\n", "bc\n"}},
      {"carriage return before newline dropped", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"carriage return at the end of the file dropped", "a\r", {"a\n"}},
      {"carriage return inside kept", "a\rb\n", {"a\rb\n"}},
      {"zero byte is a blank", with_zero("x", "y\n"), {"x y\n"}},
      {"zero byte alone", with_zero("", "\n"), {" \n"}},
      {"zero byte last in the file", with_zero("x", ""), {"x \n"}},
      {"zero bytes in a row", with_zero(with_zero("", ""), "z\n") + "w", {"  z\n", "w\n"}},
      {"zero byte first on the next line", "x\n" + with_zero("", "y\n"), {"x\n", " y\n"}},
      {"zero byte before a newline", with_zero("x", "\n") + "y\n", {"x \n", "y\n"}},
      // One part read at once is 256 bytes with its zero; the first buffer holds 1000.
      {"line as long as a part", a255 + "\n" + "b", {a255 + "\n", "b\n"}},
      {"line one longer than a part", a256 + "\nb", {a256 + "\n", "b\n"}},
      {"line filling the first buffer", a998 + "\n" + "b\n", {a998 + "\n", "b\n"}},
      {"line one longer", a999 + "\n" + "b\n", {a999 + "\n", "b\n"}},
      {"long line without newline", a9000, {a9000 + "\n"}},
      {"zero byte after a part", with_zero(a255, "q\r\n"), {a255 + " q\n"}},
      {"carriage return and newline in two parts", a255 + "\r\nb", {a255 + "\n", "b\n"}},
      {"short line after a long one", a9000 + "\n" + with_zero("c", "d\n"), {a9000 + "\n", "c d\n"}},
  };
  for (const line_case &c : cases) EXPECT_EQ(read_lines(c.bytes), c.lines) << c.id;
}

// A stream that cannot be read (a folder opened as a file) is an error, not an end.
TEST(cpp_files, read_error) {
  FILE *f = std::fopen("/", "r");
  ASSERT_NE(f, nullptr);
  char *text = nullptr;
  size_t capacity = 0;
  EXPECT_EQ(cpp_fgets_line(f, &text, &capacity), -1);
  std::free(text);
  std::fclose(f);
}

}  // namespace
