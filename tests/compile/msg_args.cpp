// Message calls checked when they compile. Built once per case by the test
// list in tests/CMakeLists.txt: case 0 holds every form that must compile,
// each other case one call that must not, with the compiler's reason.
#include "description/qor_report.h"
#include "ieee695/i3e_types.h"
#include "run/msg.h"

int checked_calls(int x, u32 address, i32 count, u16 type, char c, const char *name) {
#if CASE == 0
  msg_print(MSG_E200, address);                      // %lx: a u32
  msg_print(MSG_E200, count);                        // %lx: an i32 (a 32-bit long's bits)
  msg_print(MSG_E215, name, count, "data");          // %s %ld %s
  msg_print(MSG_E215, name, static_cast<i32>(static_cast<u64>(x)), name);  // a cast
  msg_print(MSG_E203, c, address);                   // %c %lx
  msg_print(MSG_E247, type);                         // %x: a u16
  msg_print(MSG_V002, x);                            // %d
  msg_print(MSG_W110);                               // no argument
  char buffer[8] = "a.out";
  msg_print(MSG_W108, buffer);                       // %s: a char array
  qor_message(QOR_E22, "size", "chips", x);          // %ld: an int
  qor_message(QOR_E16, c, x);
  qor_message(QOR_W101, name, name, name);
  if (x) return 1;
  msg_print(MSG_F411);                               // does not return: no return needed
#elif CASE == 1
  msg_print(MSG_E200, static_cast<u64>(address));    // a 64-bit value for %lx
#elif CASE == 2
  msg_print(MSG_E200, 1ul);                          // the host's unsigned long for %lx
#elif CASE == 3
  qor_message(QOR_E22, "size", "chips", 1L);         // the host's long for %ld
#elif CASE == 4
  msg_print(MSG_E270, address, name, static_cast<u64>(address));  // the second %lx
#elif CASE == 5
  msg_print(MSG_W121, name);                         // one argument short
#elif CASE == 6
  msg_print(MSG_W110, name);                         // one argument too many
#elif CASE == 7
  msg_print(MSG_E207, x);                            // an integer for %s
#elif CASE == 8
  msg_print(MSG_V002, name);                         // a text for %d
#elif CASE == 9
  msg_print(MSG_V002, true);                         // a bool for %d
#elif CASE == 10
  qor_message(QOR_E5);                               // a row that nothing raises
#elif CASE == 11
  int position = MSG_E207;                           // a position known only at run time
  msg_print(position, name);
#elif CASE == 12
  qor_message(MSG_E207, name);                       // a row of the other list
#elif CASE == 13
  if (x) return 1;
  msg_print(MSG_W110);                               // returns: the function needs a return
#elif CASE == 14
  msg_print_in_exit(MSG_E207, name);                 // the returning fatal form is for F rows
#endif
  (void)x, (void)address, (void)count, (void)type, (void)c, (void)name;
#if CASE != 0 && CASE != 13
  return 0;
#endif
}
