/* placeholder: filled in by the part of the layer that owns it */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"
