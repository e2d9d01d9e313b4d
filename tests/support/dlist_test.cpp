/*
 * Linked lists with cursors.
 *   DlistOrder.*   head/tail adds, inserts next to a cursor, searches, counts
 *   DlistCursor.*  removal under a cursor, pinned empty nodes, walks that remove
 *   DlistError.*   the error call-back and its codes
 */
#include "support/dlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items are addresses in this array: item('c') is &items[2], and letter reads the character back,
// so two items are the same only if they are the same slot.
char items[] = "abcdefghij";   // items are addresses of these letters
void *item(char c) { return &items[c - 'a']; }
char letter(const void *p) { return *static_cast<const char *>(p); }

// Holds the codes passed to the error call-back, in the order they came; SetUp empties it.
std::vector<int> errors;
void record_error(int code) { errors.push_back(code); }

class DlistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    dlist_set_error_hook(record_error);
    list = dlist_create();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // The cursor is released first because a cursor keeps its node alive, and dlist_destroy
    // returns -1 while any node is held (see PinnedEmptyNodeBlocksDestroy).
    dlist_release(&cursor);
    EXPECT_EQ(dlist_destroy(list), 0);
    dlist_set_error_hook(nullptr);
  }
  std::string forward() {
    std::string s;
    // Each walk uses its own zeroed cursor and releases it at the end, so the helper leaves no
    // node held.
    DLIST_CURSOR c = {};
    for (void *p = dlist_first(list, &c); p; p = dlist_next(&c, 1)) s += letter(p);
    dlist_release(&c);
    return s;
  }
  std::string backward() {
    std::string s;
    DLIST_CURSOR c = {};
    for (void *p = dlist_last(list, &c); p; p = dlist_prev(&c, 1)) s += letter(p);
    dlist_release(&c);
    return s;
  }
  DLIST *list = nullptr;
  DLIST_CURSOR cursor = {};
};

using DlistOrder = DlistTest;
using DlistCursor = DlistTest;
using DlistError = DlistTest;

TEST_F(DlistOrder, AddsAndInserts) {
  // A second argument of 1 adds at the tail and 0 at the head, so the list goes from "c" to "ac"
  // and then to "ace".
  dlist_add(list, 1, item('c'), nullptr);
  dlist_add(list, 0, item('a'), nullptr);
  dlist_add(list, 1, item('e'), &cursor);         // the cursor stands on e
  // Inserting with 0 puts d before the cursor's e and with 1 puts f after it, giving "acdef"; the
  // cursor itself stays on e.
  EXPECT_EQ(dlist_insert(&cursor, 0, item('d')), 0);
  EXPECT_EQ(dlist_insert(&cursor, 1, item('f')), 0);
  EXPECT_EQ(letter(dlist_current(&cursor)), 'e');
  dlist_first(list, &cursor);
  // With the cursor on the head a, b goes after it and g before it, so g becomes the new head:
  // "gabcdef".
  EXPECT_EQ(dlist_insert(&cursor, 1, item('b')), 0);
  EXPECT_EQ(dlist_insert(&cursor, 0, item('g')), 0);  // before the head
  EXPECT_EQ(forward(), "gabcdef");
  EXPECT_EQ(backward(), "fedcbag");
  EXPECT_EQ(dlist_count(list), 7u);
  EXPECT_EQ(dlist_contains(list, item('d')), 1);
  EXPECT_EQ(dlist_contains(list, item('h')), 0);
}

int same_letter(const void *key, const void *p) {
  return letter(p) == *static_cast<const char *>(key);
}

TEST_F(DlistOrder, FindSetsTheCursor) {
  // The list is "abcb"; the search runs from the head, so it stops at the first b and the cursor
  // is left there.
  for (char c : std::string("abcb")) dlist_add(list, 1, item(c), nullptr);
  const char key = 'b';
  EXPECT_EQ(dlist_find(list, &key, same_letter, &cursor), item('b'));
  EXPECT_EQ(letter(dlist_next(&cursor, 0)), 'c');  // the first b: its next is c
  const char none = 'z';
  EXPECT_EQ(dlist_find(list, &none, same_letter, nullptr), nullptr);
}

TEST_F(DlistCursor, RemovalUnderTheCursorKeepsTheWalkGoing) {
  for (char c : std::string("abc")) dlist_add(list, 1, item(c), nullptr);
  dlist_first(list, &cursor);
  dlist_next(&cursor, 1);                           // on b
  // b is under the cursor, so its node is emptied and stays linked; the call still returns -1 and
  // reports DLIST_ERR_REMOVED.
  EXPECT_EQ(dlist_remove(list, item('b')), -1);     // pinned: emptied, not unlinked
  EXPECT_EQ(dlist_contains(list, item('b')), 0);
  EXPECT_EQ(dlist_current(&cursor), nullptr);
  EXPECT_EQ(errors, std::vector<int>{DLIST_ERR_REMOVED});
  // An insert next to an emptied node is refused and reports the same code again.
  EXPECT_EQ(dlist_insert(&cursor, 1, item('d')), -1);
  EXPECT_EQ(errors.back(), DLIST_ERR_REMOVED);
  EXPECT_EQ(dlist_cursor_valid(&cursor), 0);
  // From the emptied node, the neighbours on either side are still reached, and both walks skip
  // the empty node.
  EXPECT_EQ(letter(dlist_next(&cursor, 0)), 'c');
  EXPECT_EQ(letter(dlist_prev(&cursor, 0)), 'a');
  EXPECT_EQ(forward(), "ac");
  EXPECT_EQ(dlist_count(list), 2u);
  // No cursor is on a, so its node is unlinked and the call returns 0; a second removal finds
  // nothing and returns -1.
  EXPECT_EQ(dlist_remove(list, item('a')), 0);      // unpinned: unlinked
  EXPECT_EQ(dlist_remove(list, item('a')), -1);     // gone
}

TEST_F(DlistCursor, PinnedEmptyNodeBlocksDestroy) {
  DLIST *other = dlist_create();
  DLIST_CURSOR pin = {};
  dlist_add(other, 1, item('a'), &pin);
  dlist_remove(other, item('a'));
  EXPECT_EQ(dlist_first(other, nullptr), nullptr);
  EXPECT_EQ(dlist_last(other, nullptr), nullptr);
  // Even an empty node held by a cursor stops the destroy, which reports DLIST_ERR_PINNED.
  EXPECT_EQ(dlist_destroy(other), -1);
  EXPECT_EQ(errors, std::vector<int>{DLIST_ERR_PINNED});
  dlist_release(&pin);                              // the last cursor frees the empty node
  EXPECT_EQ(other->head, nullptr);
  EXPECT_EQ(dlist_destroy(other), 0);
}

TEST_F(DlistCursor, CopiedCursorHoldsTheNodeToo) {
  dlist_add(list, 1, item('a'), &cursor);
  DLIST_CURSOR copy = {};
  dlist_copy_cursor(&copy, &cursor);
  // Each cursor on a node adds to its cursor_count, so the node is kept until both the original
  // and the copy are released.
  EXPECT_EQ(cursor.node->cursor_count, 2u);
  dlist_release(&cursor);
  dlist_remove(list, item('a'));                    // still pinned by the copy
  EXPECT_NE(list->head, nullptr);
  dlist_release(&copy);
  EXPECT_EQ(list->head, nullptr);
}

TEST_F(DlistCursor, RemoveAtMovesNextOrPrevious) {
  for (char c : std::string("abcd")) dlist_add(list, 1, item(c), nullptr);
  dlist_first(list, &cursor);
  dlist_next(&cursor, 1);                           // b
  // Starting from "abcd" on b: removing with 0 moves the cursor on to c; removing c with 1 moves
  // it back to a, which leaves "ad".
  EXPECT_EQ(dlist_remove_at(&cursor, 0), 0);
  EXPECT_EQ(letter(dlist_current(&cursor)), 'c');
  EXPECT_EQ(dlist_remove_at(&cursor, 1), 0);
  EXPECT_EQ(letter(dlist_current(&cursor)), 'a');
  EXPECT_EQ(forward(), "ad");
  dlist_last(list, &cursor);
  // d is the tail, so there is no next item and the cursor leaves the list; a further remove_at on
  // it returns -1.
  EXPECT_EQ(dlist_remove_at(&cursor, 0), 0);        // no next item: off the list
  EXPECT_EQ(cursor.node, nullptr);
  EXPECT_EQ(dlist_remove_at(&cursor, 0), -1);
  EXPECT_EQ(forward(), "a");
  EXPECT_EQ(list->head, list->tail);                // emptied nodes are gone
}

DLIST *walked_list;
std::string walked;
// Removes each item it visits, which the walk allows, and returns 0 at c to stop the walk.
int remove_each(void *p) {
  walked += letter(p);
  dlist_remove(walked_list, p);
  return letter(p) != 'c';
}

TEST_F(DlistCursor, WalkMayRemoveWhatItVisits) {
  for (char c : std::string("abcd")) dlist_add(list, 1, item(c), nullptr);
  walked_list = list;
  walked.clear();
  // The walk returns 0 when the call-back stops it early and 1 when it reaches the end of the
  // list.
  EXPECT_EQ(dlist_walk(list, remove_each), 0);      // stops after c
  EXPECT_EQ(walked, "abc");
  EXPECT_EQ(forward(), "d");
  EXPECT_EQ(dlist_walk(list, remove_each), 1);
  EXPECT_EQ(dlist_count(list), 0u);
  EXPECT_EQ(list->head, nullptr);
}

TEST_F(DlistError, BadArguments) {
  EXPECT_EQ(dlist_add(nullptr, 1, item('a'), nullptr), -1);
  EXPECT_EQ(dlist_add(list, 1, nullptr, nullptr), -1);
  EXPECT_EQ(dlist_destroy(nullptr), -1);
  EXPECT_EQ(errors, (std::vector<int>{DLIST_ERR_BAD_ARG, DLIST_ERR_BAD_ARG, DLIST_ERR_BAD_ARG}));
  // A zeroed cursor is on no list, so inserting through it, moving it or reading its item all
  // fail.
  DLIST_CURSOR off = {};
  EXPECT_EQ(dlist_insert(&off, 1, item('a')), -1);
  EXPECT_EQ(dlist_next(&off, 1), nullptr);
  EXPECT_EQ(dlist_current(&off), nullptr);
  EXPECT_EQ(dlist_first(list, &off), nullptr);      // empty list
}

}  // namespace
