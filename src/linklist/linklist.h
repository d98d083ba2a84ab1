// Guarded, circular, doubly linked lists of variable-length elements copied in by value.
//
// A list (ListLL) is a pointer to its head node. Every element is one allocation: a header
// (next link, previous link, data length, a guard signature), the element's bytes, and a second
// copy of the guard signature right after the last byte. Callers hold pointers to an element's
// first data byte; the library finds the header by stepping back over it.
//
// The head looks like an element of length 0, so every walk runs
//
//     for (void* e = FirstElmLL(list); ElmSizeLL(e) != 0; e = NextElmLL(e)) { ... }
//
// Every access checks the guards of the node it reads. Damage, misuse (deleting the head, an
// element of length 0 or less) and running out of memory are fatal: the library writes one line
// "In <routine>: <reason> " to standard error and ends the process with exit code -1. Nothing
// is repaired first, because a broken list cannot be trusted to hold the user's messages.
//
// The list owns the bytes it copied; whatever those bytes point to belongs to the caller.
// No function locks: a list is used by one thread at a time. Different lists may be used (and
// sorted) in different threads at the same time; the library has no global mutable state.
#pragma once

// The handle of a list: a pointer to its head node.
using ListLL = struct NodeLL*;

// A strcmp-like comparison of two element data pointers: negative, 0 or positive.
using CompareLL = int (*)(const void* left, const void* right);
// The same with a caller's context pointer passed through unchanged.
using CompareWithLL = int (*)(const void* left, const void* right, void* context);

// --- Creating and destroying -----------------------------------------------------------------

// A new empty list.
ListLL CreatLL();
// Frees every element; the list stays valid and empty. Returns the list.
ListLL ClearLL(ListLL list);
// Frees every element and the head. Returns null, to be stored in the variable that held it.
ListLL DestroyLL(ListLL list);

// --- Adding elements (each copies `length` bytes from `source`; a null source gives zeros) ---

// A new last element; its data pointer.
void* AppendLL(ListLL list, int length, const void* source);
// A new first element; its data pointer.
void* PrependLL(ListLL list, int length, const void* source);
// A new element directly before / after `element`; its data pointer. Given the head's data
// place, "before" appends and "after" prepends.
void* InsBefElmLL(void* element, int length, const void* source);
void* InsAftElmLL(void* element, int length, const void* source);

// --- Removing elements -----------------------------------------------------------------------

// Checks, unlinks and frees the element. Returns 0.
int DelElmLL(void* element);
// As DelElmLL; returns the data pointer of the element that followed / preceded it (the head's
// data place at an end), so a walk can delete as it goes.
void* DelElmNextLL(void* element);
void* DelElmPrevLL(void* element);

// --- Walking ---------------------------------------------------------------------------------

// The first / last element, or the head's data place when the list is empty.
void* FirstElmLL(ListLL list);
void* LastElmLL(ListLL list);
// The element after / before the given one; the head's data place past an end.
void* NextElmLL(const void* element);
void* PrevElmLL(const void* element);
// Walks n links forward (n > 0) or -n links backward (n < 0) from the head; 0 gives the head.
// The head counts as a step, so on a list of c elements n = c + 1 gives the head again.
void* NthElmLL(ListLL list, int n);
// As NthElmLL, counting from an element instead of the head.
void* NthFromElmLL(const void* element, int n);
// The element's data length; 0 for the head's data place, which ends every walk.
int ElmSizeLL(const void* element);

// --- Questions -------------------------------------------------------------------------------

// 1 when the list has no element, else 0.
int IsEmptyLL(ListLL list);
// 1 when the element is the first / last of its list, else 0.
int IsFirstElmLL(const void* element);
int IsLastElmLL(const void* element);
// The number of elements (walks the ring).
int CountLL(ListLL list);
// The 1-based position of the element in the list, or -1 when it is not there.
int IndexOfElmLL(ListLL list, const void* element);

// --- Whole lists -----------------------------------------------------------------------------

// Moves every element of `second`, in order, to the end of `first` in constant time; `second`
// stays valid and empty. Returns `first`.
ListLL AppendListLL(ListLL first, ListLL second);
// Reorders the elements so that compare(a, b) <= 0 for neighbours a, b. The sort is stable:
// elements that compare equal keep their order. Returns the list.
ListLL SortLL(ListLL list, CompareLL compare);
ListLL SortLL(ListLL list, CompareWithLL compare, void* context);
// Calls routine on each element in order, taking the next element before each call so the
// routine may delete its own element. Stops at and returns the first non-zero result, else 0.
int ApplyLL(ListLL list, int (*routine)(void* element));
int ApplyLL(ListLL list, int (*routine)(void* element, void* context), void* context);
