// RecordList<Record>: a guarded list (ListLL) of C++ records that the list owns.
//
// Each element of the underlying ListLL holds one `Record*`; the RecordList owns the records
// behind those pointers and deletes them when they are erased, when the list is cleared and when
// it is destroyed. Records are ordinary C++ objects (std::string members and all), so nothing
// leaks and nothing is copied byte by byte.
//
//     RecordList<Message> messages;
//     Message* added = messages.append(std::make_unique<Message>(...));
//     for (Message* message : messages) { ... }            // list order
//     messages.sortStable([](const Message& a, const Message& b) { return a.date - b.date; });
//
// Interface (positions count from 1, as in the rest of the list library):
//   append(unique_ptr) / prepend(unique_ptr)       -> Record*   takes ownership, O(1)
//   insertBefore(existing, unique_ptr) / insertAfter(existing, unique_ptr) -> Record*
//   erase(record)                                  deletes the record
//   take(record) -> unique_ptr                     removes it without deleting it
//   eraseIf(predicate) -> int                      erases every record the predicate accepts,
//                                                  in one pass; returns how many
//   clear()                                        deletes every record
//   count(), empty()                               O(1)
//   first(), last(), next(record), previous(record) nullptr past either end
//   nth(position)                                  1..count, else nullptr; walks from the
//                                                  nearer end
//   indexOf(record)                                1-based position, or -1 (linear)
//   begin()/end()                                  range-for yields Record* in list order
//   sortStable(compare)                            compare(const Record&, const Record&) gives
//                                                  negative / 0 / positive like strcmp; equal
//                                                  records keep their order
//   appendAll(RecordList&& other)                  moves every record of other to the end,
//                                                  O(1); other is left empty and usable
//   handle()                                       the underlying ListLL
//
// Rules:
// - The list is non-copyable and movable; a moved-from list is empty and usable.
// - A null record given to append, prepend or insert*, and a record that is not in this list
//   given to insert*, erase, take, next or previous throw std::invalid_argument. indexOf simply
//   answers -1.
// - Finding the element of a record (erase, take, next, previous, insert*) remembers the element
//   last found, so walking with first()/next() or last()/previous(), and erasing the record just
//   passed or about to be visited, are O(1); finding an arbitrary record is a linear walk.
// - Iterators stay valid while records are added or other records are removed, but erasing
//   or taking the record an iterator stands on invalidates that iterator. To erase while walking,
//   use eraseIf, or step first: `for (R* r = list.first(); r;) { R* n = list.next(r);
//   if (...) list.erase(r); r = n; }`.
// - handle() is for reading through the LL functions (walking, counting, guard checks). Adding,
//   removing or moving elements through it bypasses the ownership and the cached count: don't.
// - Like every ListLL, a RecordList is used by one thread at a time; different lists may be used
//   and sorted in different threads at the same time.
#pragma once

#include "linklist/linklist.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

template <typename Record> class RecordList {
public:
    // Walks the list in order, yielding Record*.
    class Iterator {
    public:
        // Dereferencing yields a pointer by value: a forward iterator for ranges, an input
        // iterator for the older algorithms that want real references.
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = Record*;
        using difference_type = std::ptrdiff_t;
        using pointer = Record* const*;
        using reference = Record*;

        Iterator() = default;
        Record* operator*() const { return RecordAt(element_); }
        Iterator& operator++() {
            element_ = NextElmLL(element_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return element_ == other.element_; }

    private:
        friend class RecordList;
        explicit Iterator(void* element) : element_(element) {}
        void* element_ = nullptr;
    };

    RecordList() : list_(CreatLL()) {}
    ~RecordList() {
        deleteAllRecords();
        DestroyLL(list_);
    }

    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    RecordList(RecordList&& other) noexcept : list_(CreatLL()) { swap(other); }
    RecordList& operator=(RecordList&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }

    Record* append(std::unique_ptr<Record> record) {
        return adopt(std::move(record),
                     [this](Record* const* raw) { return AppendLL(list_, kElementSize, raw); });
    }

    Record* prepend(std::unique_ptr<Record> record) {
        return adopt(std::move(record),
                     [this](Record* const* raw) { return PrependLL(list_, kElementSize, raw); });
    }

    Record* insertBefore(Record* existing, std::unique_ptr<Record> record) {
        void* anchor = elementOf(existing);
        return adopt(std::move(record), [anchor](Record* const* raw) {
            return InsBefElmLL(anchor, kElementSize, raw);
        });
    }

    Record* insertAfter(Record* existing, std::unique_ptr<Record> record) {
        void* anchor = elementOf(existing);
        return adopt(std::move(record), [anchor](Record* const* raw) {
            return InsAftElmLL(anchor, kElementSize, raw);
        });
    }

    void erase(Record* record) { delete unlink(elementOf(record)); }

    std::unique_ptr<Record> take(Record* record) {
        return std::unique_ptr<Record>(unlink(elementOf(record)));
    }

    template <typename Predicate> int eraseIf(Predicate predicate) {
        lastFound_.store(nullptr, std::memory_order_relaxed);
        int erased = 0;
        void* element = FirstElmLL(list_);
        while (ElmSizeLL(element) != 0) {
            Record* record = RecordAt(element);
            if (predicate(static_cast<const Record&>(*record))) {
                element = DelElmNextLL(element);
                --count_;
                ++erased;
                delete record;
            } else {
                element = NextElmLL(element);
            }
        }
        return erased;
    }

    void clear() {
        deleteAllRecords();
        ClearLL(list_);
        count_ = 0;
        lastFound_.store(nullptr, std::memory_order_relaxed);
    }

    int count() const { return count_; }
    bool empty() const { return count_ == 0; }

    Record* first() const { return recordOrNull(FirstElmLL(list_)); }
    Record* last() const { return recordOrNull(LastElmLL(list_)); }
    Record* next(Record* record) const { return recordOrNull(NextElmLL(elementOf(record))); }
    Record* previous(Record* record) const { return recordOrNull(PrevElmLL(elementOf(record))); }

    Record* nth(int position) const {
        if (position < 1 || position > count_) {
            return nullptr;
        }
        const bool fromFront = position <= count_ / 2 + 1;
        return RecordAt(NthElmLL(list_, fromFront ? position : position - count_ - 1));
    }

    int indexOf(const Record* record) const {
        int index = 1;
        for (void* element = FirstElmLL(list_); ElmSizeLL(element) != 0;
             element = NextElmLL(element), ++index) {
            if (RecordAt(element) == record) {
                return index;
            }
        }
        return -1;
    }

    Iterator begin() const { return Iterator(FirstElmLL(list_)); }
    Iterator end() const { return Iterator(NthElmLL(list_, 0)); }

    template <typename Compare> void sortStable(Compare compare) {
        auto adapter = [](const void* left, const void* right, void* context) -> int {
            return (*static_cast<Compare*>(context))(static_cast<const Record&>(*RecordAt(left)),
                                                     static_cast<const Record&>(*RecordAt(right)));
        };
        SortLL(list_, adapter, &compare);
    }

    void appendAll(RecordList&& other) {
        if (this == &other) {
            return;
        }
        AppendListLL(list_, other.list_);
        count_ += other.count_;
        other.count_ = 0;
        other.lastFound_.store(nullptr, std::memory_order_relaxed);
    }

    ListLL handle() const { return list_; }

private:
    static constexpr int kElementSize = static_cast<int>(sizeof(Record*));

    static Record* RecordAt(const void* element) {
        Record* record;
        std::memcpy(&record, element, sizeof record);
        return record;
    }

    static Record* recordOrNull(const void* element) {
        return ElmSizeLL(element) != 0 ? RecordAt(element) : nullptr;
    }

    // Links a new element holding the record's pointer (AppendLL and friends end the process
    // rather than fail, so the record is released only once it is safely in the list).
    template <typename Link> Record* adopt(std::unique_ptr<Record> record, Link link) {
        if (record == nullptr) {
            throw std::invalid_argument("RecordList: null record");
        }
        Record* raw = record.get();
        void* element = link(&raw);
        record.release();
        ++count_;
        lastFound_.store(element, std::memory_order_relaxed);
        return raw;
    }

    // Deletes the element and returns the record it held, which the caller now owns.
    Record* unlink(void* element) {
        Record* record = RecordAt(element);
        void* neighbour = NextElmLL(element);
        DelElmLL(element);
        --count_;
        // Remember a neighbour that is still in the list: the next lookup is most likely it.
        lastFound_.store(ElmSizeLL(neighbour) != 0 ? neighbour : nullptr,
                         std::memory_order_relaxed);
        return record;
    }

    // The element holding `record`: the one found last, one of its neighbours, the last element
    // (a walk backwards starts there), or a walk from the front.
    void* elementOf(const Record* record) const {
        if (record == nullptr) {
            throw std::invalid_argument("RecordList: null record");
        }
        void* element = nearLastFound(record);
        if (element == nullptr && count_ > 0 && RecordAt(LastElmLL(list_)) == record) {
            element = LastElmLL(list_);
        }
        if (element == nullptr) {
            for (void* candidate = FirstElmLL(list_); ElmSizeLL(candidate) != 0;
                 candidate = NextElmLL(candidate)) {
                if (RecordAt(candidate) == record) {
                    element = candidate;
                    break;
                }
            }
        }
        if (element == nullptr) {
            throw std::invalid_argument("RecordList: record is not in this list");
        }
        lastFound_.store(element, std::memory_order_relaxed);
        return element;
    }

    void* nearLastFound(const Record* record) const {
        void* remembered = lastFound_.load(std::memory_order_relaxed);
        if (remembered == nullptr) {
            return nullptr;
        }
        for (void* candidate : {remembered, NextElmLL(remembered), PrevElmLL(remembered)}) {
            if (ElmSizeLL(candidate) != 0 && RecordAt(candidate) == record) {
                return candidate;
            }
        }
        return nullptr;
    }

    void deleteAllRecords() {
        for (void* element = FirstElmLL(list_); ElmSizeLL(element) != 0;
             element = NextElmLL(element)) {
            delete RecordAt(element);
        }
    }

    void swap(RecordList& other) noexcept {
        std::swap(list_, other.list_);
        std::swap(count_, other.count_);
        void* mine = lastFound_.load(std::memory_order_relaxed);
        lastFound_.store(other.lastFound_.load(std::memory_order_relaxed),
                         std::memory_order_relaxed);
        other.lastFound_.store(mine, std::memory_order_relaxed);
    }

    ListLL list_;
    int count_ = 0;
    // The element of the record found last. Atomic because const lookups update it, and two
    // threads may read one list at the same time.
    mutable std::atomic<void*> lastFound_{nullptr};
};
