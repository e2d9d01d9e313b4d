#pragma once
// A memory sink for the object library's writers: while it is installed the
// byte, tell and seek hooks go to a byte vector, and only for its own stream.

#include <cstdio>
#include <vector>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_emlw.h"

struct mem_sink {
  std::vector<u8> bytes;  // the image written so far
  long pos = 0;           // next byte is written here (overwrites inside the image)
  long fail_after = -1;   // bytes accepted before every later byte fails; -1 never
  int foreign = 0;        // hook calls made with another stream
  FILE *stream;           // the stream the writers are given: /dev/null, so bytes
                          // that bypass the hooks are lost and show as missing
  FILE *other = nullptr;  // a second stream whose bytes are only appended
  std::vector<u8> other_bytes;

  mem_sink() : stream(fopen("/dev/null", "wb")) { install(this); }
  ~mem_sink() {
    install(nullptr);
    fclose(stream);
  }
  mem_sink(const mem_sink &) = delete;
  mem_sink &operator=(const mem_sink &) = delete;

  std::vector<u8> take() {  // the image, and the sink emptied
    std::vector<u8> b;
    b.swap(bytes);
    pos = 0;
    return b;
  }

 private:
  static mem_sink *&active() {
    static mem_sink *sink = nullptr;
    return sink;
  }
  static void install(mem_sink *sink) {
    static i3e_emit_fn old_emit;
    static i3e_tell_fn old_tell;
    static i3e_seek_fn old_seek;
    if (sink != nullptr) {
      old_emit = i3e_set_emit_hook(put);
      old_tell = i3e_set_tell_hook(tell);
      old_seek = i3e_set_seek_hook(seek);
    } else {
      i3e_set_emit_hook(old_emit);
      i3e_set_tell_hook(old_tell);
      i3e_set_seek_hook(old_seek);
    }
    active() = sink;
  }
  static bool ours(FILE *stream) {
    if (stream == active()->stream) return true;
    active()->foreign++;
    return false;
  }
  static int put(int byte, FILE *stream) {
    mem_sink *s = active();
    if (stream != nullptr && stream == s->other) {
      s->other_bytes.push_back(static_cast<u8>(byte));
      return byte & 0xFF;
    }
    if (!ours(stream)) return -1;
    if (s->fail_after == 0) return -1;
    if (s->fail_after > 0) s->fail_after--;
    if (s->pos == static_cast<long>(s->bytes.size()))
      s->bytes.push_back(static_cast<u8>(byte));
    else
      s->bytes[s->pos] = static_cast<u8>(byte);
    s->pos++;
    return byte & 0xFF;
  }
  static long tell(FILE *stream) { return ours(stream) ? active()->pos : -1; }
  static int seek(FILE *stream, long offset, int origin) {
    mem_sink *s = active();
    if (!ours(stream)) return -1;
    long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? s->pos : static_cast<long>(s->bytes.size());
    long to = base + offset;
    if (to < 0 || to > static_cast<long>(s->bytes.size())) return -1;
    s->pos = to;
    return 0;
  }
};
