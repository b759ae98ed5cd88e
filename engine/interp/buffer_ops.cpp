/* The buffer built-in: creates, opens, frees, writes, queries and clears
 * text buffers. The result is pushed and rc gets the system code. */
#include <stdio.h>
#include <string.h>
#include "engine/interp/interp_internal.h"
#include "engine/store/buffers.h"
#include "engine/store/marks.h"
#include "arvos.h"

namespace {

// Arguments are copied off the value stack and checked, then the subcommand selects the work.
// Creating (0) or opening (1) yields a handle, the memory address divided by 65536, and the other
// subcommands turn that handle back into a BufferView before they touch memory. Buffers that
// aren't raw begin with a header holding capacity, use, line count and mark data; raw ones have
// none, so the flags given must match how the buffer was made. Private memory is registered on
// creation, as freeing depends on it.
const int16_t kInvalidArgument = -263, kTooLarge = -325;


/* The result of a system call: the value, or "0" when it failed. */
void result(EditInstance *inst, APIRET rc, uint32_t value) {
  vm_assignRc(inst, (int32_t)rc);
  vm_pushUnsigned(inst, rc ? 0 : value);
}

// Values above 0x7FFFFFFF turn negative in the cast; 4000000000 as third argument is thus caught
// by the test for less than 1.
bool number(EditInstance *inst, const lstring *s, int32_t *out) {
  uint32_t v = vm_parseNumber(inst, s);
  if (v == 0xFFFFFFFFu) return false;   /* -255 raised */
  *out = (int32_t)v;
  return true;
}

// The prefix is 10 bytes, so out needs room for 10 + BUFFER_NAME_MAX + 1 with the closing NUL.
void sharedName(char *out, const lstring *name) {
  uint16_t n = name->length > BUFFER_NAME_MAX ? (uint16_t)BUFFER_NAME_MAX : name->length;   /* longer: refused before */
  memcpy(out, "\\SHAREMEM\\", 10);
  memcpy(out + 10, name->text, n);
  out[10 + n] = 0;
}

// Returns a copy, so a change must be written back as subcommand 12 does. A region too short for a
// header gives zeros.
SharedBufferHeader header(const BufferView &v) {
  SharedBufferHeader h;
  memset(&h, 0, sizeof h);
  if (v.region >= BUFFER_HEADER) memcpy(&h, v.base, sizeof h);
  return h;
}

}  // namespace

void op_buffer(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  if (n < 2 || n > 5) {
    // The arguments are still popped, to leave the stack balanced for the caller.
    for (uint8_t i = 0; i < n; i++) vm_pop(inst);
    rc_raise(inst, kInvalidArgument);
    return;
  }
  lstring args[5];
  // The last argument is on top, so the array is filled from its end. Copies are needed because
  // later stack use may overwrite the popped text.
  for (int i = n - 1; i >= 0; i--) {
    const lstring *s = vm_pop(inst);
    args[i].length = s->length;
    memcpy(args[i].text, s->text, s->length);
  }
  uint16_t flags = BUFFER_DEFAULT_FLAGS;
  if (n >= 5) {
    int32_t f;
    if (!number(inst, &args[4], &f)) return;
    // Flags given as 0 keep the default.
    if (f) flags = (uint16_t)f;
  }
  int32_t fourth = 0, third = 0;
  bool hasThird = n >= 3, hasFourth = n >= 4;
  if (hasFourth) {
    fourth = lvalnum(&args[3]);
    if (fourth < 0) fourth = 0;
  }
  if (hasThird) {
    if (!number(inst, &args[2], &third)) return;
    if (third < 1) {
      rc_raise(inst, RC_INVALID_NUMBER);
      return;
    }
  }
  int32_t sub;
  {
    uint32_t v = 0;
    const lstring *s = &args[0];
    bool ok = s->length > 0;
    for (uint16_t i = 0; ok && i < s->length; i++) {
      ok = s->text[i] >= '0' && s->text[i] <= '9';
      v = v * 10 + (uint32_t)(s->text[i] - '0');
      // Stopping above 100 keeps a long digit string from overflowing v. "12" goes through 1 to
      // 12, and leading zeros are accepted.
      if (v > 100) ok = false;
    }
    if (!ok) {
      rc_raise(inst, kInvalidArgument);
      return;
    }
    sub = (int32_t)v;
  }
  bool raw = (flags & BUFFER_RAW) != 0;
  if ((sub == 0 || sub == 1) &&
      (args[1].length > BUFFER_NAME_MAX || memchr(args[1].text, 0, args[1].length))) {
    /* refused rather than cut (at the limit, or at a NUL) to a name another
     * buffer may have */
    result(inst, ERROR_INVALID_NAME, 0);
    return;
  }
  if (sub == 0) {
    uint32_t capacity = hasThird ? (uint32_t)third : raw ? (uint32_t)BUFFER_MAX_RAW : (uint32_t)BUFFER_MAX_CAPACITY;
    // A capacity over the limit is an error for a buffer with a header, but is just cut to the
    // limit for a raw one.
    if (!raw && capacity > BUFFER_MAX_CAPACITY) {
      vm_pushUnsigned(inst, 0);
      rc_raise(inst, kTooLarge);
      return;
    }
    if (raw && capacity > BUFFER_MAX_RAW) capacity = BUFFER_MAX_RAW;
    uint32_t size = raw ? capacity : capacity + BUFFER_HEADER;
    PVOID base = nullptr;
    APIRET rc;
    // A nonzero fourth argument asks for private memory, in which case the name isn't used.
    if (hasFourth && fourth != 0) {
      rc = DosAllocMem(&base, size, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE);
      if (!rc) buffer_ownPrivate(base, true, false);
    } else {
      char name[10 + BUFFER_NAME_MAX + 1];
      sharedName(name, &args[1]);
      rc = DosAllocSharedMem(&base, name, size, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE);
    }
    if (rc) {
      rrerror("in buffer, alloc failed. endline=%ld\r\n", (long)fourth);
    } else if (!raw) {
      // The header starts out empty except for its first two bytes, which hold the capacity
      // without the header's own size.
      memset(base, 0, size);
      uint16_t cap = (uint16_t)capacity;
      memcpy(base, &cap, 2);
    }
    // An address of 0x130000 gives handle 19. The low 16 bits are dropped, so this works for bases
    // on a 64 KB boundary.
    result(inst, rc, rc ? 0 : (uint32_t)((uintptr_t)base / 65536u));
    return;
  }
  if (sub == 1) {
    char name[10 + BUFFER_NAME_MAX + 1];
    sharedName(name, &args[1]);
    PVOID base = nullptr;
    APIRET rc = DosGetNamedSharedMem(&base, name, MOBJ_READ | MOBJ_WRITE);
    result(inst, rc, rc ? 0 : (uint32_t)((uintptr_t)base / 65536u));
    return;
  }
  BufferView v;
  if (!buffer_view(ulvalnum(&args[1]), &v)) {
    rc_raise(inst, kInvalidArgument);
    return;
  }
  SharedBufferHeader h = header(v);
  switch (sub) {
    case 2: {
      /* only the base of a shared object, or of a private one made here */
      ULONG size = 1, f = 0;
      DosQueryMem(v.base, &size, &f);
      bool shared = (f & MOBJ_SHARED) && (f & MOBJ_BASE);
      if (!shared && !buffer_ownPrivate(v.base, false, false)) {
        rc_raise(inst, kInvalidArgument);
        return;
      }
      APIRET rc = DosFreeMem(v.base);
      // The registration is removed after the free has succeeded; if the free fails, the buffer
      // stays known and can be freed later.
      if (!rc && !shared) buffer_ownPrivate(v.base, false, true);
      result(inst, rc, 1);
      return;
    }
    case 4: {
      int32_t first = hasThird ? third : 1;
      int32_t last = hasFourth && fourth >= first ? fourth : 0x7FFFFFFF;
      if (!raw && v.region < BUFFER_HEADER) {
        rc_raise(inst, kInvalidArgument);
        return;
      }
      result(inst, 0, (uint32_t)buffer_writeLines(inst, v, first, last, flags));
      return;
    }
    case 7: {
      if (!raw && v.region < BUFFER_HEADER) {
        rc_raise(inst, kInvalidArgument);
        return;
      }
      int32_t w = buffer_writeMark(inst, v, flags);
      vm_assignRc(inst, 0);
      // With no mark the handle text comes back unchanged, so a caller tells this from a written
      // count by comparing; rc is 0 either way.
      if (w < 0) vm_pushText(inst, args[1].text, args[1].length);   /* no mark */
      else vm_pushUnsigned(inst, (uint32_t)w);
      return;
    }
    case 5:
      result(inst, 0, raw ? buffer_room(v, flags) : h.capacity);
      return;
    case 6:
      result(inst, 0, h.used);
      return;
    case 9:
      result(inst, 0, h.markKind);
      return;
    case 10:
      // Queries 10 and 11 also store the column in the instance's mark, so they aren't free of
      // side effects.
      inst->mark.firstColumn = (int16_t)h.firstColumn;
      result(inst, 0, h.firstColumn);
      return;
    case 11:
      inst->mark.lastColumn = (int16_t)h.lastColumn;
      result(inst, 0, h.lastColumn);
      return;
    case 12:
      if (raw) {
        memset(v.base, 0, buffer_room(v, flags));
      } else if (v.region >= BUFFER_HEADER) {
        memset(v.base + BUFFER_HEADER, 0, buffer_room(v, flags));
        // Capacity is left alone, so the cleared buffer can be filled again.
        h.used = h.lines = 0;
        h.markKind = 0;
        h.firstColumn = h.lastColumn = 0;
        memcpy(v.base, &h, sizeof h);
      }
      result(inst, 0, 0);
      return;
    case 3:
    case 13: {
      if (!raw && v.region < BUFFER_HEADER) {
        rc_raise(inst, kInvalidArgument);
        return;
      }
      int32_t count = 0;
      // Subcommands 3 and 13 differ in this one argument, 1 or 0. The size passed is the usable
      // room for a raw buffer, the whole region otherwise.
      buffer_insertLines(inst, v.base, &count, sub == 3 ? 1 : 0, flags,
                         raw ? buffer_room(v, flags) : v.region);
      /* the reader's code stands for the system's here */
      result(inst, (APIRET)(int32_t)inst->options.instanceRc, (uint32_t)count);
      return;
    }
    default:
      rc_raise(inst, kInvalidArgument);
      return;
  }
}
