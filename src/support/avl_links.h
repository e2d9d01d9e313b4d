#pragma once
// Height-balanced (AVL) trees whose links lie in the records themselves: a
// record type N with the members left and right (N *) and height (a leaf
// has 1). fix(n) works out what a record keeps of its subtree from its
// children, its height at least.

template <class N> int avl_links_height(const N *n) { return n ? n->height : 0; }

// n's child on the side down takes n's place; n becomes that child's child
// on the side up.
template <class N, class Fix> N *avl_links_rotate(N *n, N *N::*down, N *N::*up, Fix fix) {
  N *c = n->*down;
  n->*down = c->*up;
  c->*up = n;
  fix(n);
  fix(c);
  return c;
}

// n's figures worked out again and its subtree balanced; the subtree's new root.
template <class N, class Fix> N *avl_links_balance(N *n, Fix fix) {
  fix(n);
  int diff = avl_links_height(n->left) - avl_links_height(n->right);
  N *N::*heavy = diff > 1 ? &N::left : diff < -1 ? &N::right : nullptr;
  if (!heavy) return n;
  N *N::*light = heavy == &N::left ? &N::right : &N::left;
  N *c = n->*heavy;
  if (avl_links_height(c->*heavy) < avl_links_height(c->*light)) n->*heavy = avl_links_rotate(c, light, heavy, fix);
  return avl_links_rotate(n, heavy, light, fix);
}
