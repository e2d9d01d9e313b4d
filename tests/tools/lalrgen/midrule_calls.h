#pragma once
// The calls that the actions of midrule.y make; the generator's test defines
// them. The last argument of each is the value the action's result started with.
#include "description/qor_parse_tab.h"

void *midrule_first(void *a, void *start);
void *midrule_second(void *a, void *first, void *b, void *start);
void *midrule_whole(void *a, void *first, void *b, void *second, void *c, void *start);

extern const qor_yy_tables midrule_tables;
