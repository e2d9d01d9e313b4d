#pragma once
// Value assignment after locating: the public symbols take their located
// values.

// Gives every public symbol of the library's table its located value.
void assign_values();
