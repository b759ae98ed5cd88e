/* The static template every new EditInstance is copied from. */
#include "engine/store/instance.h"

const EditInstance g_editInstanceTemplate{};
