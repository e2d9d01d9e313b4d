#pragma once
// Pieces the two text formats share: the start address, the record size they
// can hold, the MAU of an output section and the per-file chunk stores of
// sorted output.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

struct chunk_store;
struct STRBUF;

// The start label's value when it folds to a number; false otherwise (also
// without a start label).
bool textrec_start_address(uint32_t *address);
// Cuts run.out_record_size to at most max bytes in whole MAUs of run.mau_bits, with
// W100 naming the format of column and the size it became.
void textrec_limit_record_size(int column, int32_t max);
// Bits per MAU of an output section, the modules' when it has none.
uint32_t textrec_section_mau(uint32_t osect_index);
// Appends the low byte as two upper-case hex digits and adds it to *sum.
void textrec_hex_byte(std::string &line, unsigned byte, unsigned *sum);
// The write of text to a file; a short write is seen by the file's close.
void textrec_write(FILE *file, const char *text, size_t length);

// The chunk store of each output file, made on first use.
struct textrec_stores {
  int join_mode;                      // CHUNK_STORE_JOIN or CHUNK_STORE_NO_JOIN
  std::map<FILE *, chunk_store *> by_file;
  STRBUF *scratch;                    // the bytes of a put
};
// Puts length bytes as one chunk from start to end into the file's store.
void textrec_put(textrec_stores *stores, FILE *file, const void *bytes, size_t length, uint32_t start,
                 uint32_t end);
// Hands the file's chunks in address order to fn with the file as its arg.
void textrec_flush_store(textrec_stores *stores, FILE *file,
                         void (*fn)(uint32_t start, uint32_t end, const uint8_t *bytes, uint32_t length,
                                    void *arg));
void textrec_free_stores(textrec_stores *stores);
