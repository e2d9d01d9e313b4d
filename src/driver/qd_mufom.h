#pragma once
// Value assignment after locating.

// Gives every public symbol of the library's table its located value.
void mufom_assign_values();
