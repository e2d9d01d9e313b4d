#pragma once
// The software-part proposal (-p): the layout the locator used, written in
// the description language on the listing stream (standard output), so that
// a user can start from it and pin the layout down.

// Writes the proposal: the load modules, then per space and per mapping of it
// a block with its clusters, each cluster's attributes and, per addressing
// mode, the sections, copies, copy table, stack, heap, reserved areas and
// fixed addresses placed there. Marks each cluster written as proposed.
void proposal_write();
