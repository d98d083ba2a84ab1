/*
 * btlib: an ordered index of byte-string keys, each with one 32-bit value, kept in a single
 * file of fixed-size pages (a B+tree). The message database is one such file.
 *
 * Pages move between the file and a cache of page buffers in least-recently-used order; pages
 * that no buffer holds are searched in place in a read-only mapping of the file, so lookups and
 * walks cost no copy whatever the cache size. The cache mode decides when changed pages are
 * written (see BT_CACHE_*).
 *
 * Plain functions over an opaque handle. A handle is used by one thread at a time; separate
 * handles share no state. Every function that fails returns -1 (or null) and leaves an error
 * code in the handle (bt_errcode, bt_errtext). bt_lasterror() gives the code of the latest
 * failure on the calling thread, which is the only way to learn why bt_optopen returned null
 * or why bt_close failed.
 *
 * A write or sync of the file or its journal that fails undoes the change it belonged to and
 * fails the handle: from then on every insert, delete, bt_begin, bt_commit, bt_sync and page
 * write fails with that error (bt_close too, after closing), so that nothing reported done can be
 * undone later; finds and walks go on unless the change could not be undone in the file, in which
 * case they fail too. Closing and opening the file again gives exactly the changes reported done
 * (in deferred mode: synced). A change that needs the journal and cannot create it (a folder the
 * user may not write, something else at its name) fails, naming the journal, and leaves the file
 * and the handle as they were.
 *
 * File format (all integers 32-bit little-endian, pages addressed by byte offset, -1 = none):
 *   page 0:  magic, page size, levels, key type, root, free-list head, end of file (28 bytes),
 *            then an optional caller label.
 *   pages:   left sibling, right sibling, high pointer (-1 in a leaf), key count n, key bytes b,
 *            the keys packed in order, 1 to 4 bytes of padding to a multiple of 4, n key end
 *            offsets, n values (child page offsets in inner pages).
 *   A free page holds the next free page at offset 0 and -2 at offset 8.
 */
#ifndef VIVADEZI_BTREE_BTLIB_H
#define VIVADEZI_BTREE_BTLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bt_handle bt_handle;

/* Error codes: the handle's code after each call, and the thread's last failure. */
enum {
    BT_OK = 0,           /* "no btree error" */
    BT_KEYTOOBIG = 1,    /* "btree key too big" */
    BT_ZEROKEY = 2,      /* "zero sized btree key" */
    BT_DUPKEY = 3,       /* "duplicate btree key" */
    BT_BADPOINTER = 4,   /* "invalid btree pointer": an impossible page offset was asked for */
    BT_NOBUFFERS = 5,    /* "insufficient btree buffers": every buffer is in use */
    BT_LABELTOOBIG = 6,  /* "btree label too big" */
    BT_BUFTOOSMALL = 7,  /* "btree buffer too small": label read or walk into a short buffer */
    BT_CORRUPT = 8,      /* "btree page is corrupt": anything inconsistent read from the file */
    BT_CANTSEARCH = 9,   /* "cannot search btree page": unknown key type or no compare function */
    BT_BADARGUMENT = 10, /* "invalid btree argument": bad option, null pointer, bad direction */
    BT_FILEERROR = 11    /* "btree file error": a failed system call; bt_oserrno has errno */
};

/* Tags of bt_optopen, each followed by its value(s); the list ends with tag 0. Every numeric
 * value is an int. */
enum {
    BT_OPT_END = 0,
    BT_OPT_PATH = 1,       /* const char*: replaces the path argument */
    BT_OPT_PAGESIZE = 2,   /* int: bytes per page for a new file (default 4096, at least 28) */
    BT_OPT_CACHESIZE = 3,  /* int: page buffers beyond the 4 every handle has (default 1) */
    BT_OPT_CACHEMODE = 4,  /* int: BT_CACHE_NONE, BT_CACHE_IMMEDIATE (default), BT_CACHE_DEFERRED */
    BT_OPT_OPENFLAGS = 5,  /* int: open(2) flags such as O_CREAT; O_RDWR is always added */
    BT_OPT_PERMISSION = 6, /* int: mode of a created file (default 0600) */
    BT_OPT_MAGIC = 7,      /* int: magic number the file must hold (default BT_MAGIC) */
    BT_OPT_KEYTYPE = 8,    /* int: BT_KEY_*; BT_KEY_CUSTOM is followed by a bt_compare_fn */
    BT_OPT_LABEL = 9,      /* const void*, int length: written after the superblock at open */
    /* int BT_KEY_* (not BT_KEY_CUSTOM): the key type an existing file must hold; a file that
     * holds another is refused as not valid (BT_CORRUPT) instead of being searched by it */
    BT_OPT_REQUIREKEYTYPE = 10
};

/* Cache modes. In the immediate modes every insert and delete reaches the file when it returns,
 * as one change: a process that dies at any point leaves the file as it was before the change
 * or after it. A change of more than one page (a split, a page freed) goes through the journal
 * "<path>-journal" and is synced, so that a power cut leaves it whole too; a change of one page
 * is one write and is not synced until bt_sync or bt_close, which also make the removal of every
 * journal before them durable. */
enum {
    BT_CACHE_NONE = 0,      /* exactly 4 buffers, every change written at once */
    BT_CACHE_IMMEDIATE = 1, /* cache of (cache size + 4) buffers, every change written at once */
    /* Changes wait in memory for bt_sync or bt_close; a process that dies leaves the file of
     * its last finished sync. */
    BT_CACHE_DEFERRED = 2
};

/* Key types, stored in the file. */
enum {
    BT_KEY_BYTES = 0, /* unsigned bytes, a prefix sorts first */
    BT_KEY_INT = 1,   /* signed 32-bit integer in the first four bytes */
    BT_KEY_INT2 = 2,  /* the same */
    BT_KEY_FLOAT = 3, /* 32-bit float in the first four bytes */
    BT_KEY_CUSTOM = 4 /* the caller's compare function */
};

/* Walk directions and bt_goto targets. */
enum { BT_START = 1, BT_END = 2, BT_NEXT = 2, BT_PREVIOUS = 3 };

enum { BT_MAGIC = 72251 };

/* Negative, zero or positive as the search key sorts before, with or after the stored key. */
typedef int (*bt_compare_fn)(const void* search_key, int search_length, const void* stored_key,
                             int stored_length);

/* ---- Operations ---- */

/* Opens or creates the B+tree file at path, then reads option pairs up to tag 0, e.g.
 *   bt_optopen(path, BT_OPT_PAGESIZE, 16384, BT_OPT_CACHESIZE, 10,
 *              BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_PERMISSION, 0600, BT_OPT_END);
 * An empty file is initialised with the given page size, key type and magic number; an existing
 * file keeps its own page size and key type. A change that was cut short (it leaves
 * "<path>-journal") is undone first, also in a copy of the file and its journal: a whole journal
 * of the file's page size whose superblock before or after its change is the file's is applied;
 * any other journal is removed. O_APPEND is ignored. Returns null on failure (bt_lasterror
 * says why: BT_FILEERROR with errno for a missing file or a permission error, and for something
 * other than a regular file at the journal's name, which is neither followed nor removed: ELOOP
 * for a symbolic link, EISDIR for a directory, ENXIO for a FIFO, socket or device (the standard
 * error stream names it); BT_CORRUPT for a file that is not a valid B+tree, whose superblock does
 * not fit its size or that holds another key type than BT_OPT_REQUIREKEYTYPE asks, BT_BADARGUMENT
 * for a bad option, BT_LABELTOOBIG). */
bt_handle* bt_optopen(const char* path, ...);

/* Writes every changed page (bt_sync), closes the file and releases the handle, whatever the
 * outcome. 0, or -1 when a write, sync or close failed, now or earlier (a failed handle; what was
 * written before the failure is still synced); bt_lasterror says why. */
int bt_close(bt_handle* handle);

/* Looks key up: 0 found (*value set when value is not null), 1 not found, -1 error. Positions
 * the walk at the key, or just before the first greater key when it is missing. */
int bt_find(bt_handle* handle, const void* key, int key_length, int32_t* value);

/* Inserts key with value: 0 inserted or (with replace non-zero) replaced, -1 error (BT_DUPKEY
 * when the key exists and replace is 0). Ends any walk. */
int bt_insert(bt_handle* handle, const void* key, int key_length, int32_t value, int replace);

/* Deletes key: 0 deleted, 1 not found, -1 error. Ends any walk. */
int bt_delete(bt_handle* handle, const void* key, int key_length);

/* Immediate modes: makes the inserts and deletes up to bt_commit one change, written by
 * bt_commit (their pages wait in memory meanwhile): a process that dies leaves the file with all
 * of them or none. Cheaper than as many changes when many keys go at once. A group that outgrows
 * the sync limit (bt_setsynclimit) is committed in parts, each whole. An insert or delete that
 * fails inside a group drops the whole group and ends it (the file keeps the state before
 * bt_begin, and bt_commit is then refused). In deferred mode bt_begin does nothing and
 * bt_commit is bt_sync. 0 or -1. */
int bt_begin(bt_handle* handle);
int bt_commit(bt_handle* handle);

/* Positions the walk before the first key (any where but BT_END) or after the last (BT_END).
 * 0 or -1. */
int bt_goto(bt_handle* handle, int where);

/* Steps the walk one key forward (BT_NEXT) or back (BT_PREVIOUS) and copies that key (not
 * terminated) into key_buffer, its length into *key_length and its value into *value.
 * Returns 0, or the direction itself at either end (with length and value 0), or -1 on error:
 * BT_BUFTOOSMALL when the key is longer than buffer_size (the walk stays where it was, so a
 * retry with a larger buffer returns the same key). A walk with no position starts at the
 * first key (BT_NEXT) or the last (BT_PREVIOUS). */
int bt_traverse(bt_handle* handle, int direction, void* key_buffer, int buffer_size,
                int* key_length, int32_t* value);

/* The handle's error text, "cannot open" for a null handle, as "prefix: text\n" or "text\n",
 * in a buffer of the calling thread that the next call overwrites. For a non-null handle the
 * text is also written to the standard error stream. BT_FILEERROR texts carry the system's
 * message and errno, after the journal's path when the journal failed:
 * "btree file error: /data/x.db-journal: Permission denied (errno 13)". */
const char* bt_errtext(bt_handle* handle, const char* prefix);

/* ---- Error state ---- */

int bt_errcode(const bt_handle* handle); /* the handle's code after its last call */
int bt_oserrno(const bt_handle* handle); /* errno of the handle's last BT_FILEERROR */
int bt_lasterror(void);                  /* code of the calling thread's last failure */
int bt_lasterrno(void);                  /* errno that came with it (BT_FILEERROR) */
const char* bt_codetext(int code);       /* fixed text of a code, without newline */

/* Longest key a file of this page size accepts: ((page size - 36) / 2) - 4. */
int bt_maxkey(int page_size);

/* ---- Pages and cache ---- */

/* One page buffer. Callers of bt_getpage may read page[0 .. page size), change it and set
 * state to BT_BUF_CHANGED before handing it back with bt_putpage. */
typedef struct bt_cachebuf {
    unsigned char state;      /* BT_BUF_CLEAN, BT_BUF_CHANGED or BT_BUF_SCRATCH */
    unsigned char* page;      /* one page of memory */
    int32_t offset;           /* file offset of the page held, -1 for none */
    struct bt_cachebuf* next; /* toward the most recently used end */
    struct bt_cachebuf* prev; /* toward the least recently used end */
    int pins;                 /* uses not yet handed back: never chosen for reuse while non-zero */
    int dirty_from;           /* changed byte range, empty meaning the whole page */
    int dirty_to;
} bt_cachebuf;

enum { BT_BUF_CLEAN = 0, BT_BUF_CHANGED = 1, BT_BUF_SCRATCH = 2 };

/* Writes the 28-byte superblock at offset 0. 0 or -1. */
int bt_writesuper(bt_handle* handle);

/* Makes the file whole on disk: writes every changed page and the superblock that names them as
 * one change (through the journal when pages of the tree on disk are rewritten) and flushes
 * them, and the removal of every journal so far, to the device. In deferred mode the file on disk
 * is the state of the last bt_sync until the next one; a deferred handle also syncs on its own
 * before an insert or delete when it holds more changed pages than its sync limit. 0 or -1. */
int bt_sync(bt_handle* handle);

/* Deferred mode and groups: how many changed pages of the file as last synced the handle may
 * hold in memory before it syncs on its own (default: 4 MiB worth, at least 64). 0 or -1. */
int bt_setsynclimit(bt_handle* handle, int pages);

/* A buffer holding the page at offset (checked), or a scratch buffer for offset -1; null on
 * failure (BT_BADPOINTER, BT_NOBUFFERS, BT_CORRUPT, BT_FILEERROR). Hand it back with
 * bt_putpage. */
bt_cachebuf* bt_getpage(bt_handle* handle, int32_t offset);

/* Hands a buffer back: a scratch buffer becomes free; a changed page is checked and, unless the
 * handle defers writes, written at once. 0 or -1. */
int bt_putpage(bt_handle* handle, bt_cachebuf* buffer);

/* Gives a scratch buffer (bt_getpage(-1)) the page at offset, as changed: this is how a rebuilt
 * or new page replaces the old one. The buffer that held the page, if any, no longer does.
 * 0 or -1. */
int bt_takeoffset(bt_handle* handle, bt_cachebuf* scratch, int32_t offset);

/* Moves a buffer to the least recently used end (no page) or the most recently used end. */
void bt_requeue(bt_handle* handle, bt_cachebuf* buffer);

/* Puts the page at offset on the free-page list. 0 or -1. */
int bt_freepage(bt_handle* handle, int32_t offset);

/* Offset of a page for new use, from the free-page list or the end of the file; -1 on failure.
 * The caller writes its contents. */
int32_t bt_newpage(bt_handle* handle);

/* The label after the superblock: at most page size - 29 bytes. 0 or -1. */
int bt_writelabel(bt_handle* handle, const void* label, int length);
int bt_readlabel(bt_handle* handle, void* buffer, int buffer_size);

#ifdef __cplusplus
}
#endif

#endif
