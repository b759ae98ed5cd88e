/* The height tree: runs of consecutive lines in a balanced tree ordered by
 * line number, each node with the line counts and levels of its subtrees,
 * and per run a cached pixel height and y position. Lookups descend by
 * line counts; runs are split as lines are looked up through them and
 * never merged. Cached values are valid while their stamp equals the
 * file's even generation; every change makes both generations odd, so the
 * next measurement re-measures lazily, one run at a time.
 * Nothing here compacts the heap (fhmalloc never does), so data addresses
 * taken from handles hold for the length of a call. */
#include "engine/display/htree.h"

#include <string.h>

#include "engine/store/heap.h"
#include "engine/store/log.h"

namespace {

inline HeightTreeNode *N(uint32_t h) { return htree_node(h); }
inline HeightRunMetrics *M(uint32_t h) { return htree_metrics(h); }
inline HeightRunGroup *G(uint32_t h) { return (HeightRunGroup *)handle_data(h); }
inline fhhandle fh(uint32_t h) { return (fhhandle)(uintptr_t)h; }

// The node's own three counts give the total without a descent, so they must stay right at each
// level for range checks to hold.
int32_t subtreeLines(const HeightTreeNode *n) { return n->leftLines + n->count + n->rightLines; }

/* The parent's child word that holds the node. */
uint32_t *linkOf(uint32_t node) {
  // The node must have a parent. The result points into that parent's data, so a rotation can
  // write the new top of the subtree straight into it.
  HeightTreeNode *p = N(N(node)->parent);
  return p->left == node ? &p->left : &p->right;
}

// Lifts the left child into the node's place and hands the child's right subtree to the node. With
// left 30 (made of 10, 5 and 15), own 4 and right 6, the node ends with left 15 and the child with
// right 25; the total stays 40, so line counts higher up need no change. Levels above are left to
// the caller.
uint32_t rotateRight(uint32_t *link) {
  uint32_t nh = *link;
  HeightTreeNode *n = N(nh);
  uint32_t ch = n->left;
  HeightTreeNode *c = N(ch);
  int32_t cRightLines = c->rightLines, cRightHeight = c->rightHeight;
  n->left = c->right;
  if (c->right) N(c->right)->parent = nh;
  c->right = nh;
  c->parent = n->parent;
  n->parent = ch;
  *link = ch;
  // The node's new left count has to be stored first, because the child's right count on the next
  // line sums it.
  n->leftLines = cRightLines;
  c->rightLines = n->count + n->leftLines + n->rightLines;
  n->leftHeight = cRightHeight;
  c->rightHeight = (n->leftHeight > n->rightHeight ? n->leftHeight : n->rightHeight) + 1;
  return c->parent ? c->parent : ch;
}

// Mirror of rotateRight: the right child rises and its left subtree becomes the node's right one.
// The result is the parent, or the risen child when there is none.
uint32_t rotateLeft(uint32_t *link) {
  uint32_t nh = *link;
  HeightTreeNode *n = N(nh);
  uint32_t ch = n->right;
  HeightTreeNode *c = N(ch);
  int32_t cLeftLines = c->leftLines, cLeftHeight = c->leftHeight;
  n->right = c->left;
  if (c->left) N(c->left)->parent = nh;
  c->left = nh;
  c->parent = n->parent;
  n->parent = ch;
  *link = ch;
  n->rightLines = cLeftLines;
  c->leftLines = n->count + n->leftLines + n->rightLines;
  n->rightHeight = cLeftHeight;
  c->leftHeight = (n->leftHeight > n->rightHeight ? n->leftHeight : n->rightHeight) + 1;
  return c->parent ? c->parent : ch;
}

/* Odd means stale: the first measurement after a change makes the
 * generation even again. At the wrap every stamp of the group is cleared
 * so that no old stamp can match the restarted count. */
void makeCurrent(uint16_t *generation, uint32_t group, bool heights) {
  if (!(*generation & 1)) return;
  *generation = (uint16_t)(*generation + 1);
  // Zero is also the stamp of freshly made metrics, so the count does not rest there: 65535 steps
  // to 0, the group's stamps are cleared, and counting resumes at 2.
  if (*generation != 0) return;
  HeightRunGroup *g = G(group);
  for (uint32_t r = g ? g->firstRun : 0; r;) {
    HeightRunMetrics *m = M(N(r)->metrics);
    if (!m) break;
    if (heights)
      m->heightStamp = 0;
    else
      m->positionStamp = 0;
    r = m->next;
  }
  *generation = 2;
}

void removeIn(uint32_t h, int32_t first, int32_t n) {
  HeightTreeNode *x = N(h);
  if (!x) {
    if (n > 0) whoops();
    return;
  }
  if (first < x->leftLines) {
    int32_t k = x->leftLines - first < n ? x->leftLines - first : n;
    removeIn(x->left, first, k);
    x->leftLines -= k;
    n -= k;
    // Whatever is still to be removed now begins at the first line of the next part.
    first = 0;
  } else {
    first -= x->leftLines;
  }
  if (n > 0) {
    if (first < x->count) {
      int32_t k = x->count - first < n ? x->count - first : n;
      x->count -= k;
      n -= k;
      first = 0;
    } else {
      first -= x->count;
    }
  }
  if (n > 0 && first < x->rightLines) {
    int32_t k = x->rightLines - first < n ? x->rightLines - first : n;
    removeIn(x->right, first, k);
    x->rightLines -= k;
    n -= k;
  }
  // Lines left over here mean that the stored counts and the requested range disagree.
  if (n > 0) whoops();
}

}  // namespace

extern "C" {

/* ---- creation ---- */

uint32_t newRunNode(EditInstance *inst) {
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, sizeof(HeightTreeNode), &h) != 0 || !h)
    return 0;
  // Zeroed links, counts and levels make this a detached leaf without lines or metrics. The caller
  // sets the kind and hooks it in.
  memset(*h, 0, sizeof(HeightTreeNode));
  return (uint32_t)(uintptr_t)h;
}

// Makes the group record shared by the metrics of a file's runs, not a tree node. Its firstRun is
// 0, so list walks find nothing until it is filled in. Returns 3, with a zero handle, when there
// is no heap or no room.
int16_t htree_allocNode(EditInstance *inst, uint32_t *handle) {
  *handle = 0;
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, sizeof(HeightRunGroup), &h) != 0 || !h)
    return 3;
  HeightRunGroup *g = FHDATA(HeightRunGroup, h);
  memset(g, 0, sizeof *g);
  g->kind = 3;
  *handle = (uint32_t)(uintptr_t)h;
  return 0;
}

void *htree_allocLeafInfo(EditInstance *inst, uint32_t *handle) {
  *handle = 0;
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, sizeof(HeightRunMetrics), &h) != 0 || !h)
    return nullptr;
  HeightRunMetrics *m = FHDATA(HeightRunMetrics, h);
  // Cleared metrics belong to no group and have no successor; htree_splitLeaf fills in both when
  // the split run has metrics.
  memset(m, 0, sizeof *m);
  m->kind = 1;
  *handle = (uint32_t)(uintptr_t)h;
  return m;
}

/* ---- lookup and walking ---- */

uint32_t findRunNode(uint32_t root, int32_t *line) {
  if (!root || *line < 0) return 0;
  int32_t l = *line;
  for (uint32_t h = root; h;) {
    HeightTreeNode *n = N(h);
    if (l < n->leftLines) {
      h = n->left;
      continue;
    }
    l -= n->leftLines;
    if (l < n->count) {
      *line = l;
      return h;
    }
    l -= n->count;
    if (l >= n->rightLines) return 0;
    h = n->right;
  }
  return 0;
}

// Climbs to the root, adding an ancestor's left lines and own lines where the path comes up from
// its right side. Coming up from the left adds nothing, since those lines follow the run.
int32_t nodeLineOffset(uint32_t run) {
  if (!run) return 0;
  int32_t offset = N(run)->leftLines;
  for (uint32_t child = run, p = N(run)->parent; p; child = p, p = N(p)->parent)
    if (N(p)->right == child) offset += N(p)->leftLines + N(p)->count;
  return offset;
}

// In-order successor: the leftmost node of the right subtree, or else the first ancestor reached
// from its left side. Returns 0 after the last run.
uint32_t nextRunNode(uint32_t run) {
  if (!run) return 0;
  if (uint32_t r = N(run)->right) {
    while (N(r)->left) r = N(r)->left;
    return r;
  }
  uint32_t child = run, p = N(run)->parent;
  while (p && N(p)->right == child) {
    child = p;
    p = N(p)->parent;
  }
  return p;
}

uint32_t prevRunNode(uint32_t run) {
  if (!run) return 0;
  if (uint32_t l = N(run)->left) {
    while (N(l)->right) l = N(l)->right;
    return l;
  }
  uint32_t child = run, p = N(run)->parent;
  while (p && N(p)->left == child) {
    child = p;
    p = N(p)->parent;
  }
  return p;
}

// Goes right only while lines remain there, so emptied runs at the end are not entered. A tree
// without lines gives back its root.
uint32_t lastRunNode(uint32_t root) {
  uint32_t h = root;
  while (h && N(h)->rightLines > 0 && N(h)->right) h = N(h)->right;
  return h;
}

void htree_findLine(EditInstance *inst, FileRecord *file, uint32_t *run, int32_t *line) {
  uint32_t root = file ? file->heightTree : 0;
  // With a run given, the line is relative to that run and is made absolute here, before the run
  // is cleared. The absolute number stays valid across splits, so each pass can search again from
  // the root.
  int32_t absolute = *run ? nodeLineOffset(*run) + *line : *line;
  *run = 0;
  if (!root) return;
  for (;;) {
    int32_t place = absolute;
    uint32_t r = findRunNode(root, &place);
    if (!r) {
      whoops();
      return;
    }
    // Kept for comparison: an unchanged count after the split attempt means that it failed, and
    // the oversized run is then accepted rather than tried forever.
    int32_t count = N(r)->count;
    if (count <= HTREE_RUN_MAX || htree_splitIfLarge(inst, r) == count) {
      /* small enough, or the heap had no room for the split */
      *run = r;
      *line = place;
      return;
    }
  }
}

int32_t htree_splitIfLarge(EditInstance *inst, uint32_t run) {
  if (!run) return 0;
  int32_t count = N(run)->count;
  // The run keeps the lower half and the rest goes to a new run: of 7 lines, 3 stay and 4 move.
  if (count > HTREE_RUN_MAX) htree_splitLeaf(inst, run, count / 2);
  return N(run)->count;
}

/* ---- structure changes ---- */

uint32_t rebalanceRun(uint32_t *link, int16_t mode) {
  uint32_t h = *link;
  HeightTreeNode *n = N(h);
  int32_t L = n->leftHeight, R = n->rightHeight;
  // Mode 0 asks for a lean of two either way. Mode 1, used on a left child, already turns a right
  // lean of one, and mode 2 is the mirror. This straightens an inner bend first: for levels 3 and
  // 1 whose left child has 1 and 2, the child turns left, then the node turns right.
  bool leftHigh = R + (mode != 2 ? 1 : 0) < L;
  bool rightHigh = L + (mode != 1 ? 1 : 0) < R;
  if (leftHigh && n->left)
    rebalanceRun(&n->left, 1);
  else if (rightHigh && n->right)
    rebalanceRun(&n->right, 2);
  if (leftHigh && n->left) return rotateRight(link);
  if (rightHigh && n->right) return rotateLeft(link);
  return n->parent ? n->parent : h;
}

// The run keeps its first k lines and a new node directly after it takes the others; k of 0 or of
// the full count leaves one of them empty. On failure the result is 0 and the tree is unchanged.
// The new node has no metrics yet.
uint32_t splitRunNode(EditInstance *inst, uint32_t run, int32_t k) {
  HeightTreeNode *r = N(run);
  if (!r || k < 0 || k > r->count) return 0;
  uint32_t nh = newRunNode(inst);
  if (!nh) return 0;
  r = N(run);
  HeightTreeNode *n = N(nh);
  n->kind = 1;

  /* 1. the new node is the run's in-order successor */
  uint32_t parent = run;
  // The successor's free place is the left link of the leftmost node in the right subtree, or the
  // right link itself if that subtree is empty.
  if (r->right) {
    parent = r->right;
    while (N(parent)->left) parent = N(parent)->left;
    N(parent)->left = nh;
  } else {
    r->right = nh;
  }
  n->parent = parent;

  /* 2. the lines move to the new node */
  int32_t d = r->count - k;
  uint32_t child = nh;
  for (uint32_t p = parent; p != run; child = p, p = N(p)->parent) {
    HeightTreeNode *x = N(p);
    if (x->left == child)
      x->leftLines += d;
    else
      x->rightLines += d;
  }
  // What the count loses the right side gains, so the run's total is the same and no ancestor
  // above it needs new line counts.
  r->count = k;
  r->rightLines += d;
  n->count = d;

  /* 3. levels, kept exact: up from the new node while a subtree grew; the
   * lowest node that leans by two is rebalanced, which gives its subtree
   * back its former height. The root never turns, so the file's root
   * handle stays valid. */
  for (uint32_t below = nh, p = parent; p;) {
    HeightTreeNode *x = N(p);
    HeightTreeNode *b = N(below);
    int32_t grown = (b->leftHeight > b->rightHeight ? b->leftHeight : b->rightHeight) + 1;
    int32_t &side = x->left == below ? x->leftHeight : x->rightHeight;
    // An unchanged level here means that nothing higher can have changed either, so the climb
    // ends.
    if (side == grown) break;
    side = grown;
    int32_t lean = x->leftHeight - x->rightHeight;
    if ((lean > 1 || lean < -1) && x->parent) {
      // The link is taken before the turn and read again after it, because another node may then
      // head this subtree and the climb must continue from that one.
      uint32_t *link = linkOf(p);
      rebalanceRun(link, 0);
      below = *link;
    } else {
      below = p;
    }
    p = N(below)->parent;
  }
  return nh;
}

void htree_splitLeaf(EditInstance *inst, uint32_t run, int32_t k) {
  HeightTreeNode *r = N(run);
  if (!r || k < 0 || k > r->count) return;
  // The metrics are allocated before the tree is touched, so running out of room at either step
  // leaves the run whole. If the split fails, they are freed again.
  uint32_t mh = 0;
  if (!htree_allocLeafInfo(inst, &mh)) return;
  uint32_t nh = splitRunNode(inst, run, k);
  if (!nh) {
    fhfree(inst->handles.heap, fh(mh));
    return;
  }
  HeightRunMetrics *m = M(mh), *old = M(N(run)->metrics);
  N(nh)->metrics = mh;
  if (old) {
    // The new run enters the group's list right behind the old one, keeping the list in line
    // order, which htree_runPosition relies on when it sums heights. The old run's height is stale
    // as it lost lines, but its y still holds because its first line did not move.
    m->group = old->group;
    m->next = old->next;
    old->next = nh;
    old->heightStamp = 0;
  }
}

// Adds delta to the run holding the line and to the counts on the path down to it. It must start
// at the true root, or ancestors would keep old totals. The line must already exist; one equal to
// the total is refused. A negative delta must not exceed that run's count.
void adjustRunPath(int32_t line, int32_t delta, uint32_t root) {
  if (!root) return;
  if (N(root)->parent || line < 0 || line >= subtreeLines(N(root))) {
    whoops();
    return;
  }
  int32_t l = line;
  for (uint32_t h = root; h;) {
    HeightTreeNode *n = N(h);
    if (l < n->leftLines) {
      n->leftLines += delta;
      h = n->left;
      continue;
    }
    l -= n->leftLines;
    if (l < n->count) {
      n->count += delta;
      return;
    }
    l -= n->count;
    n->rightLines += delta;
    h = n->right;
  }
  whoops();
}

void removeRunLines(EditInstance *inst, int32_t line, int32_t count, uint32_t root) {
  (void)inst;
  if (!root || count <= 0) return;
  // The whole range is checked before any count changes. The sum is made in 64 bits so that a
  // large line plus count cannot wrap past the test.
  if (line < 0 || (int64_t)line + count > subtreeLines(N(root))) {
    whoops();
    return;
  }
  removeIn(root, line, count);
}

void freeHeightTree(EditInstance *inst, uint32_t root) {
  if (!root || !inst->handles.heap) return;
  fhheap *heap = inst->handles.heap;
  uint32_t group = 0;
  // The group handle must be read now, because the metrics that hold it are freed during the walk.
  if (HeightRunMetrics *m = M(N(root)->metrics)) group = m->group;
  /* post-order, cutting each link once followed */
  for (uint32_t h = root; h;) {
    HeightTreeNode *n = N(h);
    if (uint32_t l = n->left) {
      n->left = 0;
      h = l;
      continue;
    }
    if (uint32_t r = n->right) {
      n->right = 0;
      h = r;
      continue;
    }
    // Back at the parent, the cut link sends the walk to the other side or on to freeing the
    // parent. At the root it stops.
    uint32_t up = h == root ? 0 : n->parent;
    if (n->metrics) fhfree(heap, fh(n->metrics));
    fhfree(heap, fh(h));
    h = up;
  }
  if (group) fhfree(heap, fh(group));
}

/* ---- caches ---- */

uint32_t htree_runHeight(EditInstance *inst, uint32_t run, FileRecord *file) {
  HeightTreeNode *n = N(run);
  if (!n || !file) return 0;
  if (n->kind != 1) whoops();
  HeightRunMetrics *m = M(n->metrics);
  if (!m) return 0;
  // Stamps are taken from an even generation, so an odd one matches none. After a change 4 becomes
  // 5, the first measurement makes it 6, and runs still stamped 4 are measured when next asked
  // for.
  if (m->heightStamp == file->heightGeneration) return m->height;
  int32_t h = metric_runDistance(inst, run, n->count, 0x7FFFFFF, file);
  makeCurrent(&file->heightGeneration, m->group, true);
  m = M(N(run)->metrics);
  m->height = (uint32_t)(h < 0 ? 0 : h);
  m->heightStamp = file->heightGeneration;
  return m->height;
}

int16_t htree_runPosition(EditInstance *inst, uint32_t run, FileRecord *file, int32_t *y) {
  HeightTreeNode *n = N(run);
  *y = 0;
  if (!n || !file) return 0;
  HeightRunMetrics *m = M(n->metrics);
  if (!m) return 0;
  /* positions are sums of heights: stale heights make them stale too */
  if (file->heightGeneration & 1) htree_positionsStale(file);
  if (m->positionStamp != file->positionGeneration) {
    makeCurrent(&file->positionGeneration, m->group, false);
    uint16_t gen = file->positionGeneration;
    HeightRunGroup *g = G(m->group);
    int64_t at = 0;
    bool passed = false;
    // Starts at the group's first run and stamps each y on the way, including that of the run
    // after the requested one. The sum is 64 bits wide and y is capped at 0x7FFFFFFF, so very tall
    // files do not wrap to negative positions.
    for (uint32_t r = g ? g->firstRun : 0; r;) {
      HeightRunMetrics *rm = M(N(r)->metrics);
      rm->y = (int32_t)(at > 0x7FFFFFFF ? 0x7FFFFFFF : at);
      rm->positionStamp = gen;
      at += htree_runHeight(inst, r, file);
      if (passed) break;
      if (r == run) passed = true;
      r = M(N(r)->metrics)->next;
    }
    m = M(N(run)->metrics);
  }
  *y = m->y;
  return 0;
}

void htree_heightsStale(FileRecord *file) {
  // Setting the low bit of an already odd generation changes nothing, so many changes between two
  // measurements cost a single step.
  if (file) file->heightGeneration |= 1;
}

void htree_positionsStale(FileRecord *file) {
  if (file) file->positionGeneration |= 1;
}

void htree_lineChanged(EditInstance *inst, int32_t line, FileRecord *file) {
  if (!file) return;
  if (uint32_t root = file->heightTree) {
    int32_t place = line;
    uint32_t run = findRunNode(root, &place);
    // A line outside the runs, such as one past the end, is charged to the last run.
    if (!run) run = lastRunNode(root);
    uint32_t head = file->lineRefs[LINEREF_EARLIEST_RUN - 1];
    if (!head) {
      file_pushLineRef(inst, LINEREF_EARLIEST_RUN, (int32_t)run, file->fileid);
    } else {
      LineRefNode *e = (LineRefNode *)handle_data(head);
      if (line < nodeLineOffset((uint32_t)e->value)) e->value = (int32_t)run;
    }
  }
  htree_heightsStale(file);
  htree_positionsStale(file);
}

void htree_noteLeaf(EditInstance *inst, uint32_t run, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  // The change is reported at the run's first line; an unknown file or a zero run is ignored.
  if (f && run) htree_lineChanged(inst, nodeLineOffset(run), f);
}

}  /* extern "C" */
