/* The mark of a function the engine library exports by name. */
#pragma once

#ifndef WOLQ_API
#define WOLQ_API __attribute__((visibility("default")))
#endif
