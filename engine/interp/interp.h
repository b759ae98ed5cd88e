/* The macro interpreter's whole interface: the queue record and its thread,
 * the memory reserve, return codes and messages, the value store, the module
 * table as far as running code needs it, and the virtual machine. Other
 * folders include this header only; the opcode table is opcodes.def.
 * Layer: engine, above the text store (engine/store/store.h). Record sizes
 * here are fixed by the window side and the module file format; they are
 * pinned by static_asserts below. */
#pragma once
#include "engine/interp/decimal.h"
#include <stdint.h>
#include <stddef.h>
#include "engine/store/store.h"

/* ------------------------------------------------------------------ */
/* Message numbers the queue itself knows.                              */
enum : uint16_t {
  IQ_WAKE = 2,
  IQ_BREAK = 0x1306,
  IQ_START = 0x2005,
  KM_COMMAND = 0x1501,
  KM_MESSAGETEXT = 0x1502,
  KM_DEFERREDMESSAGE = 0x1503,
  KM_DELETETEMPFILE = 0x1549,
  KM_CHAR = 0x1512,
  KM_PARK = 0x1523,
  KM_MACROCOMMAND = 0x1526,
  KM_MEMORYSTATUS = 0x1529,
  KM_SHOWMESSAGE = 0x155E
};

/* One ring entry. */
struct QueuedMessage {
  uint32_t mp1;
  uint32_t mp2;
  uint16_t msg;
  uint16_t seq;   /* priority slot only: the send's ticket; 0 in ring entries */
};
static_assert(sizeof(QueuedMessage) == 12, "QueuedMessage is {u32, u32, u16} with its padding");

enum { IQ_RING_SIZE = 250, IQ_STACK_SIZE = 98304, IQ_BLOCKING_TIMEOUT = 4000 };

/* The per-window queue record (3,052 bytes). The ring, the priority slot and
 * the hand-over words are guarded by `lock` (a spin lock held for a few
 * instructions only), so a flush on the window thread can never race a take
 * on the interpreter thread. */
struct InterpreterThread {
  EditInstance *inst;
  uint32_t anchor;            /* the thread's anchor block, 0 while it does not run */
  uint32_t releaseSem;
  uint32_t queueSem;
  uint32_t replySem;
  QueuedMessage ring[IQ_RING_SIZE];
  QueuedMessage priority;
  uint32_t priorityResult;
  uint16_t priorityPending;
  uint16_t readIndex;
  uint16_t writeIndex;
  uint16_t busyDepth;
  uint8_t running;            /* bit 0 started; bits 1-3 entered, exited, failed to start */
  uint8_t stop;
  uint8_t lock;
  uint8_t priorityTaken;      /* the pending priority message has been taken */
  uint16_t ackSeq;            /* ticket of the last priority message answered */
  uint16_t releaseSeq;        /* ticket up to which parks are released */
};
static_assert(sizeof(InterpreterThread) == 3052, "InterpreterThread is 3,052 bytes");
static_assert(offsetof(InterpreterThread, ring) == 20, "ring follows the three semaphores");

/* iq_take's answer: where the message came from. */
enum { IQ_TAKEN_NONE = 0, IQ_TAKEN_RING = 1, IQ_TAKEN_PRIORITY = 2 };

struct IqRequest {
  uint32_t mp1;
  uint32_t mp2;
  uint16_t msg;
};

InterpreterThread *iq_create(EditInstance *inst);
uint32_t iq_startThread(InterpreterThread *t);
void iq_threadMain(InterpreterThread *t);
uint16_t iq_post(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2);
uint16_t iq_peek(InterpreterThread *t, QueuedMessage *out, uint16_t lo, uint16_t hi);
/* IQ_TAKEN_PRIORITY: the pending priority message (its flag stays set);
 * IQ_TAKEN_RING: the oldest ring message; IQ_TAKEN_NONE: nothing. Called
 * from inside a message that the thread loop runs (coalescing keystrokes),
 * it takes ring messages only: the priority message is the loop's. */
uint16_t iq_take(InterpreterThread *t, QueuedMessage *out);
/* Takes only ring messages (for code that looked at the ring with iq_peek). */
uint16_t iq_takeRing(InterpreterThread *t, QueuedMessage *out);
/* Drops every queued ring message and frees the blocks they carry. */
void iq_flush(InterpreterThread *t);
/* C names: the stand-in host looks these two up to wait for idle. */
extern "C" uint16_t iq_isEmpty(InterpreterThread *t);
uint16_t iq_priorityPending(InterpreterThread *t);
void iq_clearPriority(InterpreterThread *t);
extern "C" uint16_t iq_busyDepth(InterpreterThread *t);
uint32_t iq_threadAnchor(InterpreterThread *t);
InterpreterThread *inst_interpreterThread(EditInstance *inst);
uint32_t iq_runLocked(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2);
uint32_t iq_runTaken(InterpreterThread *t, const QueuedMessage *m, int priority);
void iq_loop(InterpreterThread *t);
void iq_checkMemory(EditInstance *inst, uint16_t msg);
uint16_t KIQEM(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2, uint32_t *result,
               uint32_t timeout);
uint32_t KIQEIOT(InterpreterThread *t, IqRequest request, int16_t *failed, uint32_t timeout);
void iq_runBlocking(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2, uint32_t *result,
                    int16_t *failed);
uint16_t iq_park(InterpreterThread *t);
void iq_requestStop(InterpreterThread *t);
/* 0 when the thread has ended, 1 when the wait gave up (8.4 s). */
uint16_t iq_waitThreadEnd(InterpreterThread *t);
uint16_t iq_stopThread(EditInstance *inst);
void iq_free(InterpreterThread *t);
uint16_t iq_breakPending(EditInstance *inst);
uint16_t keymsg_isBreak(uint8_t keyFlags, uint32_t mp2);
/* Event-semaphore wrappers; each returns the system code. */
uint32_t iq_semReset(uint32_t sem);
uint32_t iq_semClose(uint32_t sem);
uint32_t iq_semPost(uint32_t sem);
uint32_t iq_semWait(uint32_t sem, int32_t timeoutMs);

/* The dispatcher of queued messages. Its owner defines it; until then a weak
 * default runs the memory check and the park and answers 0. */
int32_t iq_dispatchMessage(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2);
/* Test and benchmark seam: while a hook is set, iq_runLocked runs the memory
 * check and the park itself and hands every other message to the hook
 * instead of the dispatcher. NULL restores the dispatcher. */
void iq_setDispatchHook(int32_t (*hook)(InterpreterThread *, uint16_t, uint32_t, uint32_t));

/* Process-wide words (not atomic, see the queue's notes). */
extern uint32_t g_iqMessageCounter;
extern uint16_t g_iqLastMemoryStatus;

/* ------------------------------------------------------------------ */
/* Memory reserve (one per process).                                    */
enum { MEMRESERVE_BLOCK = 30000 };
uint16_t memreserve_check();
void memreserve_release();
/* Test seam: the allocator the reserve and its probe use (NULL restores
 * mymalloc/myfree), and how many reserve blocks are held now (0..4). */
void memreserve_setAllocator(void *(*alloc)(uint32_t), void (*release)(void *));
int memreserve_heldBlocks();

/* ------------------------------------------------------------------ */
/* Return codes and messages.                                           */
enum : int16_t {
  RC_NO_MEMORY_SYS = -8,
  RC_NUMERIC_OVERFLOW = -254,
  RC_INVALID_NUMBER = -255,
  RC_RECURSION = -256,
  RC_PARAM_COUNT = -257,
  RC_STRING_SPACE = -258,
  RC_STACK_OVERFLOW = -259,
  RC_INVALID_FILEID = -260,
  RC_ILLEGAL_OPCODE = -261,
  RC_INVALID_ARGUMENT = -263,
  RC_BAD_REFERENCE = -267,
  RC_NEEDS_ARGUMENTS = -268,
  RC_USER_BREAK = -269,
  RC_NOT_ENOUGH_MEMORY = -270,
  RC_INVALID_KX = -290,
  RC_NO_MAIN = -291,
  RC_UNLINK_INVALID = -303,
  RC_UNKNOWN_PROC = -313
};

/* What rc_raise does with the running program. */
enum RcClass { RC_CLASS_QUIET = 0, RC_CLASS_HALT = 1, RC_CLASS_CONTINUE = 2 };
RcClass rc_class(int16_t code);
/* The code's text straight from the table ("" for an engine code without
 * text, "ERROR: Message not available" for unknown codes). */
const char *rc_text(int16_t code);
void rc_raise(EditInstance *inst, int16_t code);
void rc_raiseQuiet(EditInstance *inst, int16_t code);
/* The message text of a code, copied into the instance's scratch string
 * (at most 128 bytes) and returned. */
const lstring *rc_messageText(EditInstance *inst, int16_t code);
void msg_showText(EditInstance *inst, int16_t code, const lstring *text, int16_t quiet);
/* Window-side seam used by msg_showText: the edit window of the instance and
 * whether it is visible. The window side defines them; weak defaults answer
 * "no window". Posting goes through msg_postToWindow (0 failed, 1 posted). */
uint32_t msg_editWindow(EditInstance *inst);
int msg_windowVisible(EditInstance *inst);
int msg_postToWindow(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2);
/* Test seam: replaces the window lookup and the post (NULL members keep the
 * default). */
struct MsgWindowHooks {
  int (*post)(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2);
  int (*visible)(EditInstance *inst);
};
void msg_setWindowHooks(const MsgWindowHooks *hooks);

/* ------------------------------------------------------------------ */
/* Value store.                                                         */
enum {
  VSTORE_FIRST_SLOTS = 600,
  VSTORE_SLOT_STEP = 300,
  VSTORE_MAX_SLOT = 32300,
  VSTORE_BLOCK_BYTES = 3608,
  VSTORE_RECORD_SPACE = 3598,
  VSTORE_RECORD_EXTRA = 10,
  VSTORE_STACK_STEP = 100,
  VM_GLOBALS = 67
};
/* String record: capacity, 2 bytes of alignment, owner word, counted string.
 * Records are packed one after another at any byte offset, so the type is
 * packed: the compiler must not assume an alignment the data lacks. */
struct __attribute__((packed)) VStringRecord {
  uint16_t capacity;
  uint16_t align_;
  int32_t owner;
  uint16_t length;
  char text[1];
};
static_assert(offsetof(VStringRecord, length) == 8, "record header is 8 bytes");
struct VStringBlock {
  VStringBlock *next;
  uint16_t used;
  uint8_t space[VSTORE_RECORD_SPACE];
};
static_assert(offsetof(VStringBlock, space) == 6, "block header is 6 bytes");

int16_t vstore_init(EditInstance *inst);
int16_t vstore_openFrame(EditInstance *inst);
int16_t vstore_reserve(EditInstance *inst, int16_t slots, uint16_t bytes);
int16_t vstore_insertSlots(EditInstance *inst, int16_t count, int16_t frame);
void vstore_deleteSlots(EditInstance *inst, int16_t from, int16_t to, int16_t frame);
void vstore_shiftFrames(EditInstance *inst, int16_t frame, int16_t count, int16_t position);
int16_t vstore_frameStart(EditInstance *inst, int16_t frame);
int16_t vstore_frameEnd(EditInstance *inst, int16_t frame);
void vm_assignSlot(EditInstance *inst, const lstring *value, int16_t slot);
int16_t vstore_putString(EditInstance *inst, const lstring *value, int16_t slot);
int16_t vstore_addBlocks(EditInstance *inst, uint16_t from, uint16_t to);
void vstore_compact(EditInstance *inst);
void vstore_freeTail(EditInstance *inst);
void vstore_trimToTop(EditInstance *inst);
void vstore_free(EditInstance *inst);
void vm_freeAll(EditInstance *inst);
/* Slot access. A slot holds a string, a reference to another slot, or the
 * unset value (the shared empty string of slot 0). */
const lstring *vstore_string(EditInstance *inst, int16_t slot);  /* follows one reference */
int vstore_isRef(EditInstance *inst, int16_t slot);
int16_t vstore_refTarget(EditInstance *inst, int16_t slot);      /* -1 when not a reference */
void vstore_setRef(EditInstance *inst, int16_t slot, int16_t target);
void vstore_setUnset(EditInstance *inst, int16_t slot);
int vstore_isUnset(EditInstance *inst, int16_t slot);
uint16_t vstore_capacity(EditInstance *inst, int16_t slot);     /* record capacity, 0 for none */
int vstore_blockCount(EditInstance *inst);

/* ------------------------------------------------------------------ */
/* Module images and the module table (what running code needs).       */
enum {
  KX_HEADER_SIZE = 188,
  KX_VERSION = 60001,
  KX_HASH_BUCKETS = 79,
  KX_MAX_MODULES = 255
};
/* Offsets of the 188-byte ModuleHeader (all u16). */
enum {
  KXH_DEFMAIN = 0, KXH_POOL_POS = 2, KXH_POOL_ORIGIN = 4, KXH_HASH = 6, KXH_VERSION = 164,
  KXH_SYMTAB = 166, KXH_SYMCOUNT = 168, KXH_DEFINIT = 170, KXH_EXIT = 172, KXH_OPTIONS = 174,
  KXH_KEYSETS = 178, KXH_ONLOAD = 180, KXH_ONSELECT = 182, KXH_ONMODIFY = 184
};
struct SymbolEntry {
  uint8_t kind;
  uint8_t binding;
  uint16_t value;
  uint16_t name;
};
static_assert(sizeof(SymbolEntry) == 6, "SymbolEntry is 6 bytes");
enum { SYM_PROC_EXTERN = 2, SYM_KEYSET = 4, SYM_KEYSET_EXTERN = 5, SYM_PROC = 9, SYM_UNIVERSAL = 10 };
struct ModuleRecord {
  const uint8_t *image;
  const uint8_t *codeBase;
  const uint8_t *poolBase;
  const uint8_t *options;
  SymbolEntry *symbols;
  uint16_t symbolCount;       /* while free: the next free record */
  uint16_t imageSize;
  lstring *fullName;          /* upper case, NUL counted in its length */
  uint32_t sharedImage;       /* 1: the image is held in named shared memory */
};
struct ModuleBlock {
  ModuleBlock *next;
  ModuleRecord records[16];
};
/* Register an image already in memory; size bounds every table read. 0xFF
 * when the image is refused (too short, wrong version, tables outside it) or
 * the table is full. */
uint8_t mod_register(EditInstance *inst, const uint8_t *image, const lstring *fullName,
                     uint8_t *index);
uint8_t mod_registerSized(EditInstance *inst, const uint8_t *image, uint32_t size,
                          const lstring *fullName, uint8_t *index);
ModuleRecord *mod_allocEntry(EditInstance *inst, uint8_t *index);
ModuleRecord *mod_record(EditInstance *inst, uint8_t index);
int mod_isLinked(EditInstance *inst, uint8_t index);
int16_t mod_select(EditInstance *inst, uint8_t index);
int cmd_findByName(EditInstance *inst, const lstring *name, uint8_t *module, uint16_t *offset);
void mod_freeAll(EditInstance *inst);
/* The linker's unlink by index; the run loop calls it when a level opened to
 * run a module as a command ends. */
int16_t mod_unlinkIndex(EditInstance *inst, uint8_t index);
/* Binds variable symbol `symbol` of the current module to a global slot;
 * the slot, or -1 when the globals frame cannot grow. The linker owns the
 * full rules; the default takes the next free global. */
int16_t mod_bindVariable(EditInstance *inst, uint16_t symbol);
uint16_t kx_word(const uint8_t *image, uint16_t offset);

/* ------------------------------------------------------------------ */
/* Calls as far as starting a program needs them.                       */
struct CallFrame {
  uint16_t returnOffset;
  uint8_t callerModule;
  uint8_t pad_;
  int16_t savedParamBase;
  int16_t savedLocalBase;
  uint16_t savedArgCount;
  uint16_t savedLocalCount;
};
static_assert(sizeof(CallFrame) == 12, "CallFrame layout");
enum { VM_CALL_FIRST = 100, VM_CALL_STEP = 100, VM_CALL_MAX = 5459 };
int16_t vm_callOffset(EditInstance *inst, uint16_t offset, uint8_t module);
int16_t vm_growCallStack(EditInstance *inst);
void vm_resetLevel(EditInstance *inst);
void vm_resetToLevel(EditInstance *inst);
void vm_beforeCommand(EditInstance *inst);
void vm_afterCommand(EditInstance *inst);
/* Interpreter start without the file search: park the code pointer, make the
 * call frames, open both frames; -270 on failure. Then link an image already
 * in memory as the main module (67 globals, register, select, keyset owner). */
int16_t vm_prepare(EditInstance *inst);
int16_t vm_linkImage(EditInstance *inst, const uint8_t *image, uint32_t size,
                     const lstring *fullName, uint8_t *index);

/* ------------------------------------------------------------------ */
/* Virtual machine.                                                     */
typedef void (*OpHandler)(EditInstance *inst);
enum OpFlags : uint16_t {
  OPF_NONE = 0, OPF_ESCAPE = 1, OPF_ILLEGAL = 2, OPF_JUMP = 4, OPF_CALL = 8, OPF_ENDS = 16,
  OPF_KEYACTION = 32
};
struct OpInfo {
  const char *name;
  const char *signature;
  uint16_t flags;
};
enum { VM_OPCODES = 300, VM_BREAK_POLL = 64 };
extern const OpInfo g_opInfo[VM_OPCODES];
/* The handler of a slot; a test or a late area may replace one (returns the
 * previous handler). */
OpHandler vm_opHandler(uint16_t slot);
OpHandler vm_setOpHandler(uint16_t slot, OpHandler handler);

void vm_run(EditInstance *inst);
void vm_runPending(EditInstance *inst);
void vm_push(EditInstance *inst, const lstring *value);
void vm_pushConst(EditInstance *inst, const lstring *value);
void vm_pushText(EditInstance *inst, const char *text, uint16_t length);
/* Pushes a number as decimal text. */
void vm_pushNumber(EditInstance *inst, int32_t value);
void vm_pushUnsigned(EditInstance *inst, uint32_t value);
int16_t vm_growValueStack(EditInstance *inst);
/* Pops the top value: its string stays valid until the slot is reused. */
const lstring *vm_pop(EditInstance *inst);
const lstring *vm_top(EditInstance *inst);
/* Reads a 16-bit number (val); 1 and -255 raised when it is not one. */
int16_t vm_toShort(EditInstance *inst, const lstring *text, int16_t *out);
/* Pops a value: 0 when it is empty or exactly "0", else 1. */
int16_t vm_popBool(EditInstance *inst);
/* The variable-address built-ins' workers: low 1 the low word, 0 the high. */
void var_addressWord(EditInstance *inst, int16_t low);
void var_addressWordBin(EditInstance *inst, int16_t low);
/* String built-ins' helpers: the n-th word from position from (1 found,
 * 0 not; n <= 0 raises -263), and the text size of a file's lines (fileid 0:
 * the command file), line ends not counted. */
int16_t word_find(EditInstance *inst, const lstring *s, int16_t from, int16_t n, int16_t *start,
                  int16_t *end);
uint32_t file_textSize(EditInstance *inst, uint32_t fileid);
/* The G and X search of pos and lastpos: pops the pattern, searches from the
 * instance's pos start, pushes the result; 0 when it raised -263. */
int16_t pos_regexSearch(EditInstance *inst, const lstring *hay, int16_t backward, int16_t allGroups);
int16_t vm_stackSlot(EditInstance *inst, int16_t index);
int16_t vm_operandSlot(EditInstance *inst);
int16_t vm_targetSlot(EditInstance *inst);
int16_t vm_decodeTarget(EditInstance *inst, uint16_t operand, int forReference);
int16_t vm_decodeSource(EditInstance *inst, uint16_t operand);
uint8_t vm_fetchByte(EditInstance *inst);
uint16_t vm_fetchWord(EditInstance *inst);
uint16_t vm_codeOffset(EditInstance *inst);   /* code pointer - code base */
/* 1 when a code offset lies inside the current module's image. */
int vm_codeTargetOk(EditInstance *inst, uint16_t offset);
uint8_t vm_currentOpcode(EditInstance *inst); /* the opcode byte being run */
void vm_parkCode(EditInstance *inst);
void vm_assignRc(EditInstance *inst, int32_t value);
void vm_haltAndStop(EditInstance *inst);
void vm_requestStop(EditInstance *inst, int16_t kind, int16_t value);
void vm_runCommandString(EditInstance *inst, int16_t mode);
/* Command execution belongs to the command line; a weak default answers
 * "Unknown command" (-274). */
int16_t cmd_execute(EditInstance *inst, const lstring *command, int16_t mode);

/* ------------------------------------------------------------------ */
/* Argument helpers of the editor, field and window built-ins.         */
/* Pops a 16-bit number (val); -263 raised and *failed set when it is not one. */
int16_t vm_popShort(EditInstance *inst, int16_t *failed);
int32_t vm_popLong(EditInstance *inst);      /* lvalnum: -1 for other text */
uint32_t vm_popFileid(EditInstance *inst);   /* ulvalnum: 0xFFFFFFFF for other text */
/* Assign the number's decimal text to the next target operand. */
void vm_assignShort(EditInstance *inst, int16_t value);
void vm_assignUnsigned(EditInstance *inst, uint32_t value);
void vm_assignLong(EditInstance *inst, int32_t value);
/* Decimal digits as an unsigned 32-bit id or number; anything else raises
 * -255 and gives 0xFFFFFFFF. */
uint32_t vm_parseNumber(EditInstance *inst, const lstring *text);

/* File and view fields by number (0..57). field_query: the type code 1..4
 * (unsigned, counted-string address, short, long) with the value, -3 for an
 * id that names no view in use, -2 for a field without a query.
 * field_queryText: the value as text into out (1,602 bytes); 0 or the
 * negative result. field_set: view NULL looks it up from the id; raises its
 * failures and returns the code (0 when set). */
extern "C" {
int16_t field_query(EditInstance *inst, uint32_t id, int16_t field, int32_t *value);
int16_t field_queryText(EditInstance *inst, uint32_t id, int16_t field, lstring *out);
int16_t field_set(EditInstance *inst, int16_t field, uint32_t id, ViewRecord *view, int32_t value);
/* Calls into other libraries: the services behind the dynalink built-ins
 * and the host's 20-byte call descriptors (both return 0). */
int32_t dl_callByName16(EditInstance *inst, const char *library, const char *procedure,
                        const lstring *block, int16_t kind, int16_t reversed);
int32_t dl_callByName32(EditInstance *inst, const char *library, const char *procedure,
                        const lstring *block, int16_t kind);
uint32_t dl_call16(void *descriptor);
uint32_t dl_call32(void *descriptor);
}

/* Variable operand ranges. */
enum { VAR_GLOBAL_LAST = 8200, VAR_LOCAL_FIRST = 8201, VAR_LOCAL_LAST = 9239, VAR_PARAM_FIRST = 9240 };

/* The handlers, one per name in opcodes.def. */
#define OP(num, name, handler, sig, flags) void handler(EditInstance *inst);
#include "engine/interp/opcodes.def"
#undef OP

/* ------------------------------------------------------------------ */
/* Module files, linking, binding and keysets.                          */
enum { KX_FILE_MAX = 65535, KEYSET_SLOTS = 40, KEYSET_KEYS = 665, KEYSET_NAME_MAX = 32 };
/* 1 when every offset the header gives lies inside an image of that size
 * (and the size and version are right); tables read later are bounded at
 * their use. */
int mod_validImage(const uint8_t *image, uint32_t size);
/* Finds (search non-zero: the version-tested search along the macro path
 * and PATH), reads and tests a module file into named shared memory. */
int16_t mod_readFile(EditInstance *inst, lstring *fullName, lstring *name, const uint8_t **image,
                     uint32_t *size, uint8_t *linkedIndex, int16_t search);
void mod_sharedName(const lstring *name, lstring *out);
uint8_t *mod_openShared(const lstring *name);
uint8_t *mod_getShared(const lstring *name, uint16_t size, int16_t *isNew);
void mod_releaseImage(ModuleRecord *record);
int16_t mod_indexByName(EditInstance *inst, const lstring *fullName);
int16_t mod_indexByBaseName(EditInstance *inst, const lstring *name);
/* Interpreter start: mainName NULL or empty is "ZYP.KX". */
int16_t vm_start(EditInstance *inst, lstring *argument, const lstring *mainName);
int16_t vm_loadMainModule(EditInstance *inst, lstring *argument, const lstring *mainName);
int16_t vm_linkMainModule(EditInstance *inst, lstring *argument, const lstring *mainName);

int16_t mod_link(EditInstance *inst, lstring *name, int16_t mainFlag, int16_t initFlag,
                 int16_t exitFlag, const lstring *argument);
int16_t mod_unlink(EditInstance *inst, lstring *name);
int mod_inUse(EditInstance *inst, uint8_t index);
int16_t mod_findLinkedByFile(EditInstance *inst, lstring *name);
int16_t mod_applyKeysets(EditInstance *inst, const uint8_t *image, uint8_t index);
/* Binds a procedure symbol of the current module by name: 0 bound, 1 several
 * modules define it, 2 none does. */
int16_t mod_findProc(EditInstance *inst, SymbolEntry *symbol);
/* Binds a variable symbol of the current module to a global slot: 0, or -270
 * when the globals frame cannot grow. */
int16_t mod_resolveGlobal(EditInstance *inst, SymbolEntry *symbol);

/* A keyset slot: a key's table index selects its code offset and module. */
struct KeysetSlot {
  uint16_t inUse;
  uint16_t nameLength;
  char name[KEYSET_NAME_MAX];
  uint16_t *procs;            /* KEYSET_KEYS code offsets, 0 unbound */
  uint8_t *modules;           /* KEYSET_KEYS modules, 255 unbound */
  uint16_t baseSlot;          /* the slot whose definition rebuilds this one */
  uint16_t noInsert;
  uint8_t owner;              /* the module current when the slot was made */
  uint8_t defModule;          /* where the definition lives (its handlers' module) */
  uint16_t defOffset;         /* image offset of the KeysetDefinition */
};
/* Table index of a key code, -1 when the key has no entry. */
int keyset_keyIndex(uint16_t key);
uint16_t key_binding(EditInstance *inst, int16_t key, uint8_t *module);
uint16_t key_bindingCurrent(EditInstance *inst, int16_t key);
int16_t keyset_activate(EditInstance *inst, int16_t symbol);
void keyset_select(EditInstance *inst, int16_t slot);
void keyset_ensureDefault(EditInstance *inst);
int16_t keyset_create(EditInstance *inst, const lstring *name);
int16_t keyset_createCopy(EditInstance *inst, const lstring *name);
void keyset_build(EditInstance *inst, int16_t slot);
/* Walks the definition at defOffset of an image of that size; reads stay
 * inside the image. */
void keyset_applyDefinition(const uint8_t *image, uint32_t size, uint16_t defOffset,
                            uint16_t *procs, uint8_t *modules, uint8_t module);
void keyset_setKey(int16_t key, uint16_t offset, uint16_t *procs, uint8_t *modules, uint8_t module);
void keyset_free(EditInstance *inst, int16_t slot);
void keyset_freeAll(EditInstance *inst);
int keyset_inUse(EditInstance *inst, int16_t slot);
void keyset_replaceInFiles(EditInstance *inst, int16_t slot);
int keyset_usesModule(uint8_t module, const uint8_t *moduleTable);
int16_t mod_findKeysetDef(EditInstance *inst, SymbolEntry *symbol);
int16_t mod_keysetDefIndex(EditInstance *inst, const lstring *name);
/* Runs one key value, or each character of a string in order, through the
 * editing side's key processing (nothing while it is not in the library). */
void key_runAction(EditInstance *inst, int16_t key);
void key_typeString(EditInstance *inst, const lstring *text);
/* A new module-table block, its link cleared; NULL when out of memory. */
ModuleBlock *mod_allocBlock();

/* ------------------------------------------------------------------ */
/* Calls, returns, FOR loops and nested execution levels (calls.cpp).   */
enum : int16_t { RC_FOR_NESTING = -264, RC_CALL_DUPLICATED = -312 };
enum { VM_CONTEXTS = 10, VM_FOR_STEP = 100 };
/* The 4 bytes at every procedure entry (at any byte offset of an image). */
struct __attribute__((packed)) ProcedureHeader {
  uint8_t locals;
  uint8_t required;
  uint16_t byValueMask;       /* bit 0: the last required argument; set = by value */
};
static_assert(sizeof(ProcedureHeader) == 4, "ProcedureHeader is 4 bytes");
void vm_freeForStack(EditInstance *inst);
/* Opens a nested execution level: 0, or -256 (not raised) when 10 are open.
 * unlinkFlag -1 keeps modules; 0 or more unlinks the level's module (set
 * with ctx_setUnlinkModule) when the level's program ends. */
int16_t ctx_push(EditInstance *inst, int16_t unlinkFlag);
void ctx_pop(EditInstance *inst);
void ctx_setUnlinkModule(EditInstance *inst, uint8_t module);
/* Runs one procedure at a nested level with one argument; the result is the
 * level's failure code, the call's refusal (-313 for entry 0) or the
 * instance rc after the run. A weak definition; the command line may own it. */
int16_t vm_callNested(EditInstance *inst, const lstring *argument, uint16_t offset, uint8_t module);
/* Entries of the header: the current module's exit entry; the load, select
 * and modify entries of a linked module (0 when it is not linked). */
uint16_t mod_exitEntry(EditInstance *inst);
uint16_t mod_onLoadEntry(EditInstance *inst, uint8_t module);
uint16_t mod_onSelectEntry(EditInstance *inst, uint8_t module);
uint16_t mod_onModifyEntry(EditInstance *inst, uint8_t module);
