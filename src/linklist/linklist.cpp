/*
 * Implements guarded circular doubly linked lists in which each element is one malloc block: a
 * NodeLL header, the element's bytes, then a trailing copy of the guard signature. A head node of
 * length 0 closes every ring, so walks stop at a length of 0 instead of a null pointer. Public
 * routines turn a caller's data pointer back into its header with NodeOf and check it with
 * VerifyNoOverwrite before they link, unlink or step. InsBefLLf is the single place elements are
 * allocated, and detected damage or misuse ends the process through Fatal.
 */
#include "linklist/linklist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The header of every node. Elements keep their data right after it, then a trailing guard; the
// head keeps a pointer to kHeadIdentification where an element's data would begin.
struct NodeLL {
    NodeLL* next;
    NodeLL* previous;
    // The number of data bytes; the trailing guard starts this many bytes past DataOf, and a
    // negative value counts as damage.
    int length; // 0 only for the head
    // A leading copy of kSignature, compared byte for byte on every check of this node.
    char guard[15];
};

namespace {

// The string fills the whole 15-byte guard including its NUL, so memcmp over kGuardSize compares
// every guard byte.
constexpr char kSignature[15] = "VerudiRederuda"; // 14 characters and the NUL
constexpr size_t kGuardSize = sizeof(kSignature);
constexpr size_t kHeaderSize = sizeof(NodeLL);
// On a typical 64-bit target, 8 + 8 + 4 + 15 = 35 header bytes pad to 40, which keeps a pointer
// stored in the data place aligned.
static_assert(kHeaderSize % 8 == 0, "element data must start on an 8-byte boundary");

// What a head holds in its data place; it tells a head from an element whose length field was
// overwritten with 0.
const char kHeadIdentification[] = "LL guarded list head";

[[noreturn]] void Fatal(const char* routine, const char* reason) {
    // The output is flushed before exit so the line is written even if stderr is buffered.
    std::fprintf(stderr, "In %s: %s \n", routine, reason);
    std::fflush(stderr);
    std::exit(-1);
}

char* DataOf(NodeLL* node) {
    return reinterpret_cast<char*>(node) + kHeaderSize;
}

const char* HeadIdentificationOf(NodeLL* node) {
    const char* identification;
    // The pointer is read with memcpy because the data place is plain char storage;
    // VerifyNoOverwrite compares the result by address, not by content.
    std::memcpy(&identification, DataOf(node), sizeof identification);
    return identification;
}

// Checks one node's guards and returns whether it is a head. A head must still carry its
// identification; an element must have a positive length and both signatures intact.
bool VerifyNoOverwrite(NodeLL* node) {
    // The leading guard is checked first for every node, head or element, because a damaged guard
    // makes the length field untrustworthy.
    if (std::memcmp(node->guard, kSignature, kGuardSize) != 0 || node->length < 0) {
        Fatal("VerifyNoOverwrite", "link record overwritten");
    }
    // A length of 0 alone does not prove a head: an element whose length was overwritten with 0
    // fails the address comparison below.
    if (node->length == 0) {
        if (HeadIdentificationOf(node) != kHeadIdentification) {
            Fatal("VerifyNoOverwrite", "link record overwritten");
        }
        return true;
    }
    // For an 8-byte element the trailing guard occupies data bytes 8 through 22, which matches the
    // kHeaderSize + 8 + 15 bytes that InsBefLLf allocated.
    if (std::memcmp(DataOf(node) + node->length, kSignature, kGuardSize) != 0) {
        Fatal("VerifyNoOverwrite", "Data buffer overrun");
    }
    return false;
}

// This is only pointer arithmetic with no check, so callers verify either this node or the node
// they reach through its links.
NodeLL* NodeOf(const void* data, const char* routine) {
    if (data == nullptr) {
        Fatal(routine, "null element pointer");
    }
    return reinterpret_cast<NodeLL*>(const_cast<char*>(static_cast<const char*>(data)) -
                                     kHeaderSize);
}

NodeLL* HeadOf(ListLL list, const char* routine) {
    if (list == nullptr) {
        Fatal(routine, "null list");
    }
    return list;
}

// The data pointer of a node reached by a walk, checked first.
void* Arrive(NodeLL* node) {
    // The head passes this check too, so stepping past either end yields the head's data place,
    // whose ElmSizeLL is 0.
    VerifyNoOverwrite(node);
    return DataOf(node);
}

void InitNode(NodeLL* node) {
    // A node that points at itself is the empty-ring state; the caller must set length and guard.
    node->next = node;
    node->previous = node;
}

void LinkAfter(NodeLL* node, NodeLL* anchor) {
    // The leading guard is written here, so both InsBefLLf and the relinking in SortNodes rewrite
    // it. The splice turns H<->A into H<->N<->A when the anchor is H.
    std::memcpy(node->guard, kSignature, kGuardSize);
    node->previous = anchor;
    node->next = anchor->next;
    anchor->next->previous = node;
    anchor->next = node;
}

void LinkBefore(NodeLL* node, NodeLL* anchor) {
    // Inserting before an anchor means inserting after its predecessor; with the head as anchor
    // this appends.
    LinkAfter(node, anchor->previous);
}

// Takes a node out of its ring after checking that its neighbours still point back at it: a
// node freed twice or linked into two rings would otherwise corrupt a list silently.
void Unlink(NodeLL* node) {
    if (node->next->previous != node || node->previous->next != node) {
        Fatal("VerifyNoOverwrite", "link record overwritten");
    }
    node->previous->next = node->next;
    node->next->previous = node->previous;
}

// The one allocation point for elements.
void* InsBefLLf(NodeLL* anchor, int length, const void* source,
                void (*link)(NodeLL* node, NodeLL* anchor)) {
    // The length must be at least 1, because an element of length 0 would end every walk as if it
    // were the head.
    if (length <= 0) {
        Fatal("InsBefLLf", "element length must be positive");
    }
    // For example, length 8 with a 40-byte header gives 40 + 8 + 15 = 63 bytes.
    const size_t size = kHeaderSize + static_cast<size_t>(length) + kGuardSize;
    auto* node = static_cast<NodeLL*>(std::malloc(size));
    if (node == nullptr) {
        Fatal("InsBefLLf", "malloc returned NULL");
    }
    // The node is linked before its length is set; nothing checks the node until this function
    // returns.
    link(node, anchor);
    char* data = DataOf(node);
    if (source != nullptr) {
        std::memcpy(data, source, static_cast<size_t>(length));
    } else {
        std::memset(data, 0, static_cast<size_t>(length));
    }
    std::memcpy(data + length, kSignature, kGuardSize);
    node->length = length;
    return data;
}

// The node of an element about to be deleted: checked, and never the head.
NodeLL* CheckedElement(void* element, const char* routine) {
    NodeLL* node = NodeOf(element, routine);
    // A true result means the node is a head, and removing it would leave the ring with no
    // terminator.
    if (VerifyNoOverwrite(node)) {
        Fatal(routine, "cannot delete the list head");
    }
    return node;
}

// The node next to which an element is inserted: checked; the head is allowed.
NodeLL* CheckedAnchor(void* element, const char* routine) {
    NodeLL* node = NodeOf(element, routine);
    VerifyNoOverwrite(node);
    return node;
}

void FreeElement(NodeLL* node) {
    Unlink(node);
    std::free(node);
}

NodeLL* Walk(NodeLL* node, int n) {
    // There is no bound on n: steps wrap around the ring and the head counts as one step. With 3
    // elements, n = 4 gives the head and n = 5 gives the first element again.
    if (n > 0) {
        for (int step = 0; step < n; ++step) {
            node = node->next;
        }
    } else {
        for (int step = 0; step > n; --step) {
            node = node->previous;
        }
    }
    return node;
}

// The node pointers are collected into an array, stable-sorted with a strict less-than, and
// relinked one by one before a reset head. Elements are never copied or reallocated, and each node
// is verified before the compare sees its data.
template <typename Less> ListLL SortNodes(ListLL list, Less less) {
    NodeLL* head = HeadOf(list, "SortLL");
    const int count = CountLL(list);
    if (count < 2) {
        return list;
    }
    // nothrow new sends running out of memory through Fatal, like every other failed allocation.
    NodeLL** nodes = new (std::nothrow) NodeLL*[static_cast<size_t>(count)];
    if (nodes == nullptr) {
        Fatal("SortLL", "malloc returned NULL");
    }
    NodeLL* node = head->next;
    for (int index = 0; index < count; ++index, node = node->next) {
        VerifyNoOverwrite(node);
        nodes[index] = node;
    }
    // The ring is rebuilt only after the sort, so a compare routine that throws leaves the list
    // as it was.
    try {
        std::stable_sort(nodes, nodes + count, [&less](NodeLL* left, NodeLL* right) {
            return less(DataOf(left), DataOf(right));
        });
    } catch (...) {
        delete[] nodes;
        throw;
    }
    // Resetting the head and appending each node in sorted order rewrites every link.
    InitNode(head);
    for (int index = 0; index < count; ++index) {
        LinkBefore(nodes[index], head);
    }
    delete[] nodes;
    return list;
}

// The next element is taken before each call, so the routine may delete its own element.
template <typename Routine> int ApplyEach(ListLL list, Routine routine) {
    void* element = FirstElmLL(list);
    while (ElmSizeLL(element) != 0) {
        void* next = NextElmLL(element);
        // A non-zero result stops the walk at once, and later elements are not visited.
        if (int result = routine(element); result != 0) {
            return result;
        }
        element = next;
    }
    return 0;
}

} // namespace

ListLL CreatLL() {
    // The head's data place is one pointer wide and holds kHeadIdentification's address with no
    // trailing guard; length 0 keeps VerifyNoOverwrite from looking for one.
    auto* head = static_cast<NodeLL*>(std::malloc(kHeaderSize + sizeof(const char*)));
    if (head == nullptr) {
        Fatal("CreatLL", "malloc returned NULL");
    }
    InitNode(head);
    head->length = 0;
    std::memcpy(head->guard, kSignature, kGuardSize);
    const char* identification = kHeadIdentification;
    std::memcpy(DataOf(head), &identification, sizeof identification);
    return head;
}

ListLL ClearLL(ListLL list) {
    NodeLL* head = HeadOf(list, "ClearLL");
    NodeLL* node = head->next;
    while (node != head) {
        // The successor is read before the node is freed. Nodes are freed without Unlink because
        // the whole ring is discarded and InitNode resets the head afterwards.
        NodeLL* next = node->next;
        VerifyNoOverwrite(node);
        std::free(node);
        node = next;
    }
    InitNode(head);
    return list;
}

ListLL DestroyLL(ListLL list) {
    // ClearLL returns the emptied head, which is then freed as well.
    std::free(ClearLL(list));
    return nullptr;
}

void* AppendLL(ListLL list, int length, const void* source) {
    // With the head as anchor, LinkBefore makes the new node the last element; in PrependLL,
    // LinkAfter makes it the first.
    return InsBefLLf(HeadOf(list, "AppendLL"), length, source, LinkBefore);
}

void* PrependLL(ListLL list, int length, const void* source) {
    return InsBefLLf(HeadOf(list, "PrependLL"), length, source, LinkAfter);
}

void* InsBefElmLL(void* element, int length, const void* source) {
    // CheckedAnchor accepts the head's data place, so inserting before it appends.
    return InsBefLLf(CheckedAnchor(element, "InsBefElmLL"), length, source, LinkBefore);
}

void* InsAftElmLL(void* element, int length, const void* source) {
    return InsBefLLf(CheckedAnchor(element, "InsAftElmLL"), length, source, LinkAfter);
}

int DelElmLL(void* element) {
    FreeElement(CheckedElement(element, "DelElmLL"));
    return 0;
}

void* DelElmNextLL(void* element) {
    NodeLL* node = CheckedElement(element, "DelElmNextLL");
    // The successor is read and verified before the node is freed, since the node's links are gone
    // afterwards; at the end of the list the successor is the head.
    NodeLL* next = node->next;
    VerifyNoOverwrite(next);
    FreeElement(node);
    return DataOf(next);
}

void* DelElmPrevLL(void* element) {
    NodeLL* node = CheckedElement(element, "DelElmPrevLL");
    NodeLL* previous = node->previous;
    VerifyNoOverwrite(previous);
    FreeElement(node);
    return DataOf(previous);
}

void* FirstElmLL(ListLL list) {
    return Arrive(HeadOf(list, "FirstElmLL")->next);
}

void* LastElmLL(ListLL list) {
    return Arrive(HeadOf(list, "LastElmLL")->previous);
}

void* NextElmLL(const void* element) {
    return Arrive(NodeOf(element, "NextElmLL")->next);
}

void* PrevElmLL(const void* element) {
    return Arrive(NodeOf(element, "PrevElmLL")->previous);
}

void* NthElmLL(ListLL list, int n) {
    return Arrive(Walk(HeadOf(list, "NthElmLL"), n));
}

void* NthFromElmLL(const void* element, int n) {
    NodeLL* node = NodeOf(element, "NthFromElmLL");
    VerifyNoOverwrite(node);
    return Arrive(Walk(node, n));
}

int ElmSizeLL(const void* element) {
    NodeLL* node = NodeOf(element, "ElmSizeLL");
    VerifyNoOverwrite(node);
    return node->length;
}

int IsEmptyLL(ListLL list) {
    NodeLL* head = HeadOf(list, "IsEmptyLL");
    return head->next == head ? 1 : 0;
}

int IsFirstElmLL(const void* element) {
    NodeLL* node = NodeOf(element, "IsFirstElmLL");
    VerifyNoOverwrite(node);
    // Only the neighbour's length is read: a length of 0 means the neighbour is the head.
    return node->previous->length == 0 ? 1 : 0;
}

int IsLastElmLL(const void* element) {
    NodeLL* node = NodeOf(element, "IsLastElmLL");
    VerifyNoOverwrite(node);
    return node->next->length == 0 ? 1 : 0;
}

int CountLL(ListLL list) {
    NodeLL* head = HeadOf(list, "CountLL");
    int count = 0;
    // The walk is linear in the element count, and nodes are not verified on the way.
    for (NodeLL* node = head->next; node != head; node = node->next) {
        ++count;
    }
    return count;
}

int IndexOfElmLL(ListLL list, const void* element) {
    NodeLL* head = HeadOf(list, "IndexOfElmLL");
    const NodeLL* wanted = NodeOf(element, "IndexOfElmLL");
    int index = 1;
    for (NodeLL* node = head->next; node != head; node = node->next, ++index) {
        // The element is matched by address alone, so a pointer from another list gives -1 without
        // being dereferenced.
        if (node == wanted) {
            VerifyNoOverwrite(node);
            return index;
        }
    }
    return -1;
}

ListLL AppendListLL(ListLL first, ListLL second) {
    NodeLL* target = HeadOf(first, "AppendListLL");
    NodeLL* source = HeadOf(second, "AppendListLL");
    // Appending a list to itself or appending an empty list changes nothing.
    if (source == target || source->next == source) {
        return first;
    }
    NodeLL* chainFirst = source->next;
    NodeLL* chainLast = source->previous;
    // Resetting the source head detaches the whole chain. The four writes then splice it between
    // the target's last element and its head, so first A,B plus second C,D gives A,B,C,D and
    // leaves second empty.
    InitNode(source);
    chainFirst->previous = target->previous;
    chainLast->next = target;
    target->previous->next = chainFirst;
    target->previous = chainLast;
    return first;
}

ListLL SortLL(ListLL list, CompareLL compare) {
    return SortNodes(
        list, [compare](const void* left, const void* right) { return compare(left, right) < 0; });
}

ListLL SortLL(ListLL list, CompareWithLL compare, void* context) {
    return SortNodes(list, [compare, context](const void* left, const void* right) {
        return compare(left, right, context) < 0;
    });
}

int ApplyLL(ListLL list, int (*routine)(void* element)) {
    return ApplyEach(list, routine);
}

int ApplyLL(ListLL list, int (*routine)(void* element, void* context), void* context) {
    // The lambda carries the context, so both forms share ApplyEach.
    return ApplyEach(list, [routine, context](void* element) { return routine(element, context); });
}
