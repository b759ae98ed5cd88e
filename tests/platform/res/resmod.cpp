// A module with resources of its own, found by name by the tests.
#include "gx_res.h"

static const ULONG kArrow[4] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};

extern "C" ARVOS_API const ArvosStringRes arvos_strings[] = {
    {11, "Insert "}, {12, "Replace"}, {500, "a longer string of the module"}, {0, nullptr}};

extern "C" ARVOS_API const ArvosPointerRes arvos_pointers[] = {
    {1008, 2, 2, 0, 1, kArrow}, {1009, 32, 32, 16, 16, nullptr}, {0, 0, 0, 0, 0, nullptr}};
