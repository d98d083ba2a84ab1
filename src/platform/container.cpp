/*
 * Provides a tree/list control whose items, ContainerObject, can belong to several Container views
 * at once. Each membership is stored in the object as a (container, entry) pair. A Container keeps
 * its own tree of ContainerEntry nodes, taken from a ContainerEntryPool, and shows them through
 * ContainerModel, whose model indexes carry the entry pointer and use the entry's row. Additions
 * and removals are announced with the model's insert, remove or reset notifications, and a Fill
 * batches many additions under one reset. Removed entries are detached from their objects at once
 * but are freed only from a zero-time timer. Selection, cursor, expand, collapse and activation
 * signals from the view are passed on as calls to the objects.
 */
#include "platform/container.h"

#include "platform/controls.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

namespace platform {

struct ContainerEntry {
    ContainerObject* object = nullptr; // null once the entry has left the container
    ContainerEntry* parent = nullptr;
    std::vector<ContainerEntry*> children;
    // The entry's index in parent->children, also used as its model row. It is renumbered after
    // every insert or removal, so later siblings stay correct.
    int row = 0;
    // Set from the view's expanded and collapsed signals and by the expand calls. After a reset,
    // reexpand reads it to reopen rows.
    bool expanded = false;
    // The object's mayHaveChildren() when the entry was made or the expanders were refreshed:
    // the view asks for every row it lays out, and the object itself is further away in memory.
    bool mayHaveChildren = false;
};

// The entries of a container. They are carved from blocks in the order they are made, so that a
// tree filled in one go lies in memory in tree order and the view's walks over a large tree read
// memory in sequence instead of jumping about the heap. When the last entry is released the
// blocks are given back.
class ContainerEntryPool {
public:
    // Reuses a released entry first. Otherwise it takes the next slot of the last block, adding a
    // new block of kBlockSize entries when the last one is full. New slots are value-constructed,
    // and reused ones were reset in release.
    ContainerEntry* make() {
        ++live_;
        if (!free_.empty()) {
            ContainerEntry* entry = free_.back();
            free_.pop_back();
            return entry;
        }
        if (blocks_.empty() || usedInLastBlock_ == kBlockSize) {
            blocks_.push_back(std::make_unique<ContainerEntry[]>(kBlockSize));
            usedInLastBlock_ = 0;
        }
        return &blocks_.back()[usedInLastBlock_++];
    }

    // Gives back every entry at once (the container holds none of them any more).
    void releaseAll() {
        // Resetting usedInLastBlock_ is not needed, because the next make sees no blocks and
        // starts a new one at slot 0.
        blocks_.clear();
        free_.clear();
        live_ = 0;
    }

    void release(ContainerEntry* entry) {
        // When the live count reaches zero, all blocks go at once, and this entry goes with them
        // without being reset.
        if (--live_ == 0) {
            blocks_.clear();
            free_.clear();
            return;
        }
        *entry = ContainerEntry{}; // gives back its list of children
        free_.push_back(entry);
    }

private:
    static constexpr std::size_t kBlockSize = 4096;
    std::vector<std::unique_ptr<ContainerEntry[]>> blocks_;
    std::size_t usedInLastBlock_ = 0;
    std::vector<ContainerEntry*> free_;
    std::size_t live_ = 0;
};

// ---------------------------------------------------------------- ContainerObject

ContainerObject::ContainerObject(QString text, int iconId)
    : text_(std::move(text)), iconId_(iconId) {}

ContainerObject::ContainerObject(TextOnDemand, int iconId) : textMade_(false), iconId_(iconId) {}

// The base makeText gives an empty string, so an object made TextOnDemand shows no text unless a
// subclass supplies one. The text is made only once, on the first read; setText replaces it later.
const QString& ContainerObject::text() const {
    if (!textMade_) {
        text_ = makeText();
        textMade_ = true;
    }
    return text_;
}

QString ContainerObject::makeText() const {
    return QString();
}

ContainerObject::~ContainerObject() {
    // Takes the object out of every container that holds it, so no entry keeps pointing at it.
    // containers() returns a copy, which matters because removeObject calls leave and so changes
    // the memberships being walked.
    for (Container* container : containers()) {
        container->removeObject(this);
    }
}

void ContainerObject::setText(const QString& text) {
    text_ = text;
    textMade_ = true;
    refresh();
}

void ContainerObject::setIconId(int iconId, bool redraw) {
    if (iconId_ != iconId) {
        iconId_ = iconId;
        if (redraw) {
            refresh();
        }
    }
}

void ContainerObject::refresh() {
    // Memberships sit in the fixed slots_ first and overflow into moreSlots_. An empty slot has a
    // null container, while moreSlots_ holds only filled ones because leave erases from it.
    for (const Membership& m : slots_) {
        if (m.container) {
            m.container->objectChanged(m.entry);
        }
    }
    for (const Membership& m : moreSlots_) {
        m.container->objectChanged(m.entry);
    }
}

void ContainerObject::opened(Container&) {}
void ContainerObject::selectionChanged(Container&, bool) {}
void ContainerObject::cursorChanged(Container&, bool) {}
void ContainerObject::expanded(Container&) {}
void ContainerObject::collapsed(Container&) {}
bool ContainerObject::mayHaveChildren() const {
    return false;
}

std::vector<Container*> ContainerObject::containers() const {
    std::vector<Container*> result;
    for (const Membership& m : slots_) {
        if (m.container) {
            result.push_back(m.container);
        }
    }
    for (const Membership& m : moreSlots_) {
        result.push_back(m.container);
    }
    return result;
}

ContainerEntry* ContainerObject::entryIn(const Container* container) const {
    for (const Membership& m : slots_) {
        if (m.container == container) {
            return m.entry;
        }
    }
    for (const Membership& m : moreSlots_) {
        if (m.container == container) {
            return m.entry;
        }
    }
    return nullptr;
}

void ContainerObject::join(Container* container, ContainerEntry* entry) {
    // Fills the first empty slot. A membership goes to moreSlots_ only when every slot is taken.
    for (Membership& m : slots_) {
        if (!m.container) {
            m = Membership{container, entry};
            return;
        }
    }
    moreSlots_.push_back(Membership{container, entry});
}

void ContainerObject::leave(const Container* container) {
    // Clears the matching slot, leaving it free for a later join. Otherwise the membership is
    // erased from moreSlots_.
    for (Membership& m : slots_) {
        if (m.container == container) {
            m = Membership{};
            return;
        }
    }
    moreSlots_.erase(
        std::remove_if(moreSlots_.begin(), moreSlots_.end(),
                       [container](const Membership& m) { return m.container == container; }),
        moreSlots_.end());
}

// ---------------------------------------------------------------- ContainerModel

class ContainerModel : public QAbstractItemModel {
public:
    explicit ContainerModel(Container* container)
        : QAbstractItemModel(container), container_(container) {}

    ContainerEntry* entryAt(const QModelIndex& index) const {
        // An invalid index stands for the root entry, so the top-level rows are root_'s children.
        return index.isValid() ? static_cast<ContainerEntry*>(index.internalPointer())
                               : container_->root_.get();
    }

    QModelIndex indexFor(ContainerEntry* entry, int column = 0) const {
        // The root and null both map to the invalid index. The row comes from entry->row, so rows
        // must be renumbered before any index is made.
        if (!entry || entry == container_->root_.get()) {
            return QModelIndex();
        }
        return createIndex(entry->row, column, entry);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const ContainerEntry* p = entryAt(parent);
        if (row < 0 || row >= static_cast<int>(p->children.size()) || column < 0 ||
            column >= columnCount(parent)) {
            return QModelIndex();
        }
        // Every column of a row carries the same entry pointer.
        return createIndex(row, column, p->children[row]);
    }

    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) {
            return QModelIndex();
        }
        return indexFor(entryAt(child)->parent);
    }

    int rowCount(const QModelIndex& parent) const override {
        // Only column 0 has children.
        if (parent.column() > 0) {
            return 0;
        }
        return static_cast<int>(entryAt(parent)->children.size());
    }

    // A row with no children yet still shows an expander when its object says it may have some, so
    // the object can add them when it is told of the expansion. The root reports only its real
    // rows.
    bool hasChildren(const QModelIndex& parent) const override {
        if (rowCount(parent) > 0) {
            return true;
        }
        const ContainerEntry* entry = entryAt(parent);
        return parent.isValid() && parent.column() == 0 && entry->object &&
               entry->object->mayHaveChildren();
    }

    int columnCount(const QModelIndex& = QModelIndex()) const override {
        // Outside Details view, or with no columns defined, the model has one column showing the
        // object's text.
        if (container_->view_ == Container::View::Details && !container_->columns_.empty()) {
            return static_cast<int>(container_->columns_.size());
        }
        return 1;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const ContainerEntry* entry = entryAt(index);
        if (!index.isValid() || !entry->object) {
            return QVariant();
        }
        const ContainerObject& object = *entry->object;
        const bool details =
            container_->view_ == Container::View::Details && !container_->columns_.empty();
        if (role == Qt::DisplayRole) {
            if (!details) {
                return object.text();
            }
            const ContainerColumn& column = container_->columns_[index.column()];
            // A column without a field function shows the object's text.
            return column.field ? column.field(object) : object.text();
        }
        // An icon id of 0 means no icon. In details view each column decides whether to show the
        // icon; otherwise only column 0 shows it.
        if (role == Qt::DecorationRole && object.iconId() != 0) {
            const bool showIcon =
                details ? container_->columns_[index.column()].showsIcon : index.column() == 0;
            if (showIcon) {
                return IconFor(object.iconId());
            }
        }
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
            section < static_cast<int>(container_->columns_.size())) {
            return container_->columns_[section].heading;
        }
        return QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) {
            return Qt::NoItemFlags;
        }
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The view keeps a persistent index for every row it counts as expanded, and opening
        // everything counts every row that might have children: telling it which rows never
        // do spares the leaves (most rows of a mail tree) that bookkeeping.
        const ContainerEntry* entry = entryAt(index);
        if (entry->children.empty() && !entry->mayHaveChildren) {
            flags |= Qt::ItemNeverHasChildren;
        }
        return flags;
    }

    // The protected notifications, for the container.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void beginInsert(ContainerEntry* parent, int first, int last) {
        beginInsertRows(indexFor(parent), first, last);
    }
    void endInsert() { endInsertRows(); }
    void beginRemove(ContainerEntry* parent, int first, int last) {
        beginRemoveRows(indexFor(parent), first, last);
    }
    void endRemove() { endRemoveRows(); }
    void changed(ContainerEntry* entry) {
        // Covers the whole row, from column 0 to the last column.
        emit dataChanged(indexFor(entry, 0), indexFor(entry, columnCount() - 1));
    }

private:
    static QIcon IconFor(int id) {
        // Each icon is loaded once per id and kept in a static cache shared by all containers.
        static QHash<int, QIcon> icons;
        auto it = icons.find(id);
        if (it == icons.end()) {
            it = icons.insert(id, LoadIcon(id));
        }
        return *it;
    }

    Container* container_;
};

// ---------------------------------------------------------------- Container

Container::Container(int id, QWidget* parent)
    : QTreeView(parent), root_(std::make_unique<ContainerEntry>()),
      pool_(std::make_unique<ContainerEntryPool>()), model_(new ContainerModel(this)) {
    SetControlId(this, id);
    setModel(model_);
    // Uniform row heights let the view size all rows from one, which keeps layout cheap for large
    // trees.
    setUniformRowHeights(true);
    // A double-click does not also toggle expansion; activation reaches the object as opened.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setView(View::Tree);
    // This must follow setModel, because setModel creates the selection model the connections
    // attach to.
    connectViewSignals();
}

Container::~Container() {
    // Objects leave first, so none keeps a pointer to an entry about to be freed, and deleting an
    // owned object no longer calls back into this container. Then the live entries and any retired
    // entries still waiting for the timer are freed.
    std::vector<ContainerObject*> objects = allObjects();
    for (ContainerObject* object : objects) {
        object->leave(this);
    }
    for (ContainerEntry* entry : root_->children) {
        freeEntry(entry);
    }
    root_->children.clear();
    flushRetired();
    if (ownsObjects_) {
        for (ContainerObject* object : objects) {
            delete object;
        }
    }
}

void Container::connectViewSignals() {
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Selection ranges list one index per column, so only column 0 is used and each
                // object is told once per row. Deselections are reported before selections.
                for (const QModelIndex& index : deselected.indexes()) {
                    if (index.column() == 0) {
                        if (ContainerObject* object = objectAt(index)) {
                            object->selectionChanged(*this, false);
                        }
                    }
                }
                for (const QModelIndex& index : selected.indexes()) {
                    if (index.column() == 0) {
                        if (ContainerObject* object = objectAt(index)) {
                            object->selectionChanged(*this, true);
                        }
                    }
                }
            });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // The object losing the cursor is told before the one gaining it.
                if (ContainerObject* object = objectAt(previous)) {
                    object->cursorChanged(*this, false);
                }
                if (ContainerObject* object = objectAt(current)) {
                    object->cursorChanged(*this, true);
                }
            });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        ContainerEntry* entry = model_->entryAt(index);
        if (index.isValid() && entry->object) {
            // The entry's flag follows the view, so reexpand can restore the row after a reset.
            entry->expanded = true;
            entry->object->expanded(*this);
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        ContainerEntry* entry = model_->entryAt(index);
        if (index.isValid() && entry->object) {
            entry->expanded = false;
            entry->object->collapsed(*this);
        }
    });
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (ContainerObject* object = objectAt(index)) {
            object->opened(*this);
        }
    });
}

void Container::setView(View view) {
    // The column count depends on view_, so the change is wrapped in a model reset.
    model_->beginReset();
    view_ = view;
    model_->endReset();
    const bool details = view == View::Details;
    // Details view shows the header and turns off the tree decoration and expanding. Columns with
    // a width above 0 get that width.
    setHeaderHidden(!details);
    setRootIsDecorated(!details);
    setItemsExpandable(!details);
    if (details) {
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            if (columns_[i].width > 0) {
                setColumnWidth(i, columns_[i].width);
            }
        }
    }
}

void Container::focusInEvent(QFocusEvent* event) {
    // Coming back to the window (or from a popup) changes nothing. Without a current row the
    // item view would make its first row current by itself, and the tree pane takes the row with
    // the cursor as the selected node: a node would be selected at whatever moment the window
    // happens to be activated. So the item view's own focus step is left out then.
    const Qt::FocusReason reason = event->reason();
    if (!currentIndex().isValid() &&
        (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)) {
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
        return;
    }
    QTreeView::focusInEvent(event);
    // Given the focus without a current row, the view makes its first row current but leaves
    // it unselected. Where the cursor and the selection are one, it is selected too, so that
    // what shows the cursor is what the commands and the keys act on.
    if (focusSelects_ && currentIndex().isValid() && !selectionModel()->hasSelection()) {
        selectionModel()->select(currentIndex(),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

QItemSelectionModel::SelectionFlags Container::selectionCommand(const QModelIndex& index,
                                                                const QEvent* event) const {
    // One object is selected at a time, and stays selected until another one is: a click beside
    // the rows or a Ctrl-click on the selected row would leave the commands enabled for it with
    // nothing to act on.
    if (selectionMode() == QAbstractItemView::SingleSelection) {
        // A click beside the rows changes nothing.
        if (!index.isValid()) {
            return QItemSelectionModel::NoUpdate;
        }
        const QItemSelectionModel::SelectionFlags command =
            QTreeView::selectionCommand(index, event);
        // Any command containing Deselect, such as a Ctrl-click that would toggle the selected row
        // off, is dropped.
        return command.testFlag(QItemSelectionModel::Deselect) ? QItemSelectionModel::NoUpdate
                                                               : command;
    }
    return QTreeView::selectionCommand(index, event);
}

void Container::setSelectionPolicy(SelectionPolicy policy) {
    switch (policy) {
    case SelectionPolicy::Single:
        setSelectionMode(QAbstractItemView::SingleSelection);
        break;
    case SelectionPolicy::Extended:
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        break;
    case SelectionPolicy::Multiple:
        setSelectionMode(QAbstractItemView::MultiSelection);
        break;
    }
}

void Container::addColumn(ContainerColumn column) {
    // A reset is needed because the column count may change. setView then applies header
    // visibility and column widths again.
    model_->beginReset();
    columns_.push_back(std::move(column));
    model_->endReset();
    setView(view_);
}

int Container::columnCount() const {
    return model_->columnCount();
}

// ---- adding and removing

ContainerEntry* Container::entryOf(const ContainerObject* object) const {
    return object ? object->entryIn(this) : nullptr;
}

ContainerEntry* Container::makeEntry(ContainerObject* object, ContainerEntry* parent) {
    ContainerEntry* entry = pool_->make();
    entry->object = object;
    entry->parent = parent;
    // mayHaveChildren is recorded now, and the object is told of the membership so that entryOf
    // can find the entry. objectCount_ sets the reserve in allObjects.
    entry->mayHaveChildren = object->mayHaveChildren();
    object->join(this, entry);
    ++objectCount_;
    return entry;
}

void Container::addObject(ContainerObject* object, ContainerObject* parent,
                          ContainerObject* after) {
    // Nothing happens for a null object, an object already here, or a parent not in this
    // container. `after` is used only when it is a child of the same parent; otherwise the object
    // goes last. Example: children at rows 0 to 2 and `after` at row 1 put the new entry at row 2
    // and move the old row 2 to row 3.
    if (!object || contains(object)) {
        return;
    }
    ContainerEntry* parentEntry = parent ? entryOf(parent) : root_.get();
    if (!parentEntry) {
        return;
    }
    ContainerEntry* afterEntry = entryOf(after);
    int row = static_cast<int>(parentEntry->children.size());
    if (afterEntry && afterEntry->parent == parentEntry) {
        row = afterEntry->row + 1;
    }
    const bool notify = fillDepth_ == 0; // inside a fill the reset covers the insertion
    if (notify) {
        model_->beginInsert(parentEntry, row, row);
    }
    ContainerEntry* entry = makeEntry(object, parentEntry);
    parentEntry->children.insert(parentEntry->children.begin() + row, entry);
    // Every later sibling is renumbered, so indexFor keeps giving the right rows.
    for (int i = row; i < static_cast<int>(parentEntry->children.size()); ++i) {
        parentEntry->children[i]->row = i;
    }
    if (notify) {
        model_->endInsert();
    }
}

Container::Fill::Fill(Container& container) : container_(&container) {
    // Fills nest. fillDepth_ counts them, and only the outermost one begins and ends the model
    // reset.
    if (container_->fillDepth_++ == 0) {
        container_->model_->beginReset();
    }
}

Container::Fill::~Fill() {
    commit();
}

void Container::Fill::add(ContainerObject* object, ContainerObject* parent) {
    if (!container_ || !object || container_->contains(object)) {
        return;
    }
    ContainerEntry* parentEntry = parent ? container_->entryOf(parent) : container_->root_.get();
    if (!parentEntry) {
        return;
    }
    ContainerEntry* entry = container_->makeEntry(object, parentEntry);
    // Entries are only appended, so the row is the current size. The reset covers the view, and no
    // per-row notice is sent.
    entry->row = static_cast<int>(parentEntry->children.size());
    parentEntry->children.push_back(entry);
}

void Container::Fill::commit() {
    if (!container_) {
        return;
    }
    Container* container = container_;
    // container_ is cleared first, so a second commit, including the one the destructor makes,
    // does nothing.
    container_ = nullptr;
    if (--container->fillDepth_ == 0) {
        container->model_->endReset();
        // The view forgets expansion on a reset, so rows whose entries are still marked expanded
        // are opened again.
        container->reexpand(container->root_.get());
    }
}

void Container::reexpand(ContainerEntry* entry) {
    for (ContainerEntry* child : entry->children) {
        // Descendants of a collapsed entry are not visited, even if they are marked expanded.
        if (child->expanded) {
            setExpanded(model_->indexFor(child), true);
            reexpand(child);
        }
    }
}

void Container::detachEntries(ContainerEntry* entry) {
    // Clears the object from the entry and from every descendant, so no object points to these
    // entries any more. The entries and their child lists stay in place until they are freed.
    for (ContainerEntry* child : entry->children) {
        detachEntries(child);
    }
    if (entry->object) {
        entry->object->leave(this);
        entry->object = nullptr;
        --objectCount_;
    }
}

void Container::freeEntry(ContainerEntry* entry) {
    // Children are freed before their parent, because release resets the parent and so empties its
    // child list.
    for (ContainerEntry* child : entry->children) {
        freeEntry(child);
    }
    pool_->release(entry);
}

void Container::retire(ContainerEntry* entry) {
    // Freeing waits for a zero-time timer instead of happening at once, so the entries stay
    // readable until control returns to the event loop. One timer serves every entry retired
    // before it fires.
    retired_.push_back(entry);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        QTimer::singleShot(0, this, [this] { flushRetired(); });
    }
}

void Container::flushRetired() {
    flushScheduled_ = false;
    // Giving back every block at once spares a walk over each retired subtree.
    if (root_->children.empty()) {
        // Every entry left is a retired one (the usual case after emptying a large tree).
        pool_->releaseAll();
    } else {
        for (ContainerEntry* entry : retired_) {
            freeEntry(entry);
        }
    }
    retired_.clear();
}

void Container::removeObject(ContainerObject* object) {
    ContainerEntry* entry = entryOf(object);
    if (!entry) {
        return;
    }
    // The entry's whole subtree leaves this container, but the view is told of a single row. Rows
    // after it move down by one.
    ContainerEntry* parent = entry->parent;
    const int row = entry->row;
    model_->beginRemove(parent, row, row);
    detachEntries(entry);
    parent->children.erase(parent->children.begin() + row);
    for (int i = row; i < static_cast<int>(parent->children.size()); ++i) {
        parent->children[i]->row = i;
    }
    model_->endRemove();
    retire(entry);
}

void Container::removeAllObjects() {
    // One reset replaces per-row removals. Each top-level entry is detached and retired together
    // with its subtree.
    model_->beginReset();
    for (ContainerEntry* entry : root_->children) {
        detachEntries(entry);
        retire(entry);
    }
    root_->children.clear();
    model_->endReset();
}

void Container::purge(const std::vector<ContainerObject*>& objects) {
    // Removes every listed object, wherever it lies in this tree, together with its subtree, under
    // one reset.
    const std::unordered_set<ContainerObject*> doomed(objects.begin(), objects.end());
    model_->beginReset();
    std::function<void(ContainerEntry*)> sweep = [&](ContainerEntry* parent) {
        std::vector<ContainerEntry*> kept;
        for (ContainerEntry* child : parent->children) {
            if (doomed.count(child->object)) {
                detachEntries(child);
                retire(child);
            } else {
                // Survivors are renumbered as they are kept, and children of removed entries are
                // not visited. Example: A, B, C with B listed leaves A at row 0 and C at row 1.
                child->row = static_cast<int>(kept.size());
                kept.push_back(child);
                sweep(child);
            }
        }
        parent->children = std::move(kept);
    };
    sweep(root_.get());
    model_->endReset();
}

void Container::deleteObject(ContainerObject* object) {
    if (!contains(object)) {
        return;
    }
    // Collects the object and its descendants here, takes each out of every container that holds
    // it, and only then deletes them. Their destructors therefore find no memberships left.
    std::vector<ContainerObject*> doomed{object};
    // The object and its descendants in this container.
    std::vector<ContainerObject*> stack = childrenOf(object);
    while (!stack.empty()) {
        ContainerObject* o = stack.back();
        stack.pop_back();
        doomed.push_back(o);
        for (ContainerObject* child : childrenOf(o)) {
            stack.push_back(child);
        }
    }
    for (ContainerObject* o : doomed) {
        for (Container* container : o->containers()) {
            container->removeObject(o);
        }
    }
    for (ContainerObject* o : doomed) {
        delete o;
    }
}

void Container::deleteAllObjects() {
    const std::vector<ContainerObject*> doomed = allObjects();
    std::vector<Container*> others;
    // Each other container holding any of these objects is purged once with the whole list, rather
    // than once per object. This container is then emptied with one reset, and only after that are
    // the objects deleted.
    for (ContainerObject* object : doomed) {
        for (Container* container : object->containers()) {
            if (container != this &&
                std::find(others.begin(), others.end(), container) == others.end()) {
                others.push_back(container);
            }
        }
    }
    for (Container* other : others) {
        other->purge(doomed);
    }
    removeAllObjects();
    for (ContainerObject* object : doomed) {
        delete object;
    }
}

void Container::objectChanged(ContainerEntry* entry) {
    // Inside a fill, the reset at its end redraws everything, so no dataChanged is sent.
    if (fillDepth_ == 0 && entry) {
        model_->changed(entry);
    }
}

// ---- structure

bool Container::contains(const ContainerObject* object) const {
    return entryOf(object);
}

ContainerObject* Container::parentOf(const ContainerObject* object) const {
    ContainerEntry* entry = entryOf(object);
    // For a top-level object the parent entry is root_, whose object is null, so the result is
    // null.
    return entry && entry->parent ? entry->parent->object : nullptr;
}

std::vector<ContainerObject*> Container::childrenOf(const ContainerObject* object) const {
    // A null object stands for the root, which gives the top-level objects.
    const ContainerEntry* entry = object ? entryOf(object) : root_.get();
    std::vector<ContainerObject*> children;
    if (entry) {
        children.reserve(entry->children.size());
        for (const ContainerEntry* child : entry->children) {
            children.push_back(child->object);
        }
    }
    return children;
}

int Container::childCount(const ContainerObject* object) const {
    const ContainerEntry* entry = object ? entryOf(object) : root_.get();
    return entry ? static_cast<int>(entry->children.size()) : 0;
}

// Depth-first pre-order, the order the rows appear in when everything is expanded. Children are
// pushed in reverse, so the first child is popped first.
std::vector<ContainerObject*> Container::allObjects() const {
    std::vector<ContainerObject*> objects;
    objects.reserve(objectCount_);
    std::vector<const ContainerEntry*> stack;
    for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) {
        stack.push_back(*it);
    }
    while (!stack.empty()) {
        const ContainerEntry* entry = stack.back();
        stack.pop_back();
        objects.push_back(entry->object);
        for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    return objects;
}

ContainerObject* Container::firstObject() const {
    return root_->children.empty() ? nullptr : root_->children.front()->object;
}

ContainerObject* Container::lastObject() const {
    // The last object in pre-order: the deepest last descendant of the last top-level entry.
    const ContainerEntry* entry = root_.get();
    while (!entry->children.empty()) {
        entry = entry->children.back();
    }
    return entry == root_.get() ? nullptr : entry->object;
}

// Pre-order successor: the first child, or else the next sibling of the nearest ancestor that has
// one. Collapsed branches are walked too.
ContainerObject* Container::nextObject(const ContainerObject* object) const {
    const ContainerEntry* entry = entryOf(object);
    if (!entry) {
        return nullptr;
    }
    if (!entry->children.empty()) {
        return entry->children.front()->object;
    }
    while (entry && entry != root_.get()) {
        const ContainerEntry* parent = entry->parent;
        if (entry->row + 1 < static_cast<int>(parent->children.size())) {
            return parent->children[entry->row + 1]->object;
        }
        entry = parent;
    }
    return nullptr;
}

// Pre-order predecessor: the parent when this is a first child, or else the deepest last
// descendant of the previous sibling.
ContainerObject* Container::previousObject(const ContainerObject* object) const {
    const ContainerEntry* entry = entryOf(object);
    if (!entry) {
        return nullptr;
    }
    if (entry->row == 0) {
        return entry->parent == root_.get() ? nullptr : entry->parent->object;
    }
    const ContainerEntry* previous = entry->parent->children[entry->row - 1];
    while (!previous->children.empty()) {
        previous = previous->children.back();
    }
    return previous->object;
}

QModelIndex Container::indexOf(const ContainerObject* object, int column) const {
    ContainerEntry* entry = entryOf(object);
    return entry ? model_->indexFor(entry, column) : QModelIndex();
}

ContainerObject* Container::objectAt(const QModelIndex& index) const {
    // Indexes from another model are rejected before their internal pointer is read as an entry.
    if (!index.isValid() || index.model() != model_) {
        return nullptr;
    }
    return model_->entryAt(index)->object;
}

// ---- expanding

void Container::expandObject(ContainerObject* object) {
    const QModelIndex index = indexOf(object);
    if (index.isValid()) {
        // The entry's flag is also set here directly, so reexpand sees it whether or not the view
        // signals the change.
        entryOf(object)->expanded = true;
        expand(index);
    }
}

void Container::collapseObject(ContainerObject* object) {
    const QModelIndex index = indexOf(object);
    if (index.isValid()) {
        entryOf(object)->expanded = false;
        collapse(index);
    }
}

bool Container::isExpanded(const ContainerObject* object) const {
    const QModelIndex index = indexOf(object);
    // This reports the view's state, not the entry's flag.
    return index.isValid() && QTreeView::isExpanded(index);
}

template <typename Visit> void Container::forEachEntry(Visit visit) {
    // Pre-order over every entry, expanded or not, with an explicit stack instead of recursion.
    std::vector<ContainerEntry*> stack(root_->children.rbegin(), root_->children.rend());
    while (!stack.empty()) {
        ContainerEntry* entry = stack.back();
        stack.pop_back();
        visit(entry);
        stack.insert(stack.end(), entry->children.rbegin(), entry->children.rend());
    }
}

void Container::expandEverything() {
    // The view opens every row in one layout. Its signal per opened row is held back and the
    // objects are told here instead, straight from the entries.
    std::vector<ContainerEntry*> opened;
    forEachEntry([&opened](ContainerEntry* entry) {
        // Only rows that have, or may have, children count as opened, which matches the rows left
        // without ItemNeverHasChildren in flags.
        const bool canOpen = !entry->children.empty() || entry->mayHaveChildren;
        if (!entry->expanded && canOpen) {
            entry->expanded = true;
            opened.push_back(entry);
        }
    });
    {
        // The blocker silences this view's own signals, including expanded, while expandAll runs.
        const QSignalBlocker quiet(this);
        expandAll();
    }
    // Objects are told only after the view has opened everything, in pre-order.
    for (ContainerEntry* entry : opened) {
        if (entry->object) {
            entry->object->expanded(*this);
        }
    }
}

void Container::collapseEverything() {
    std::vector<ContainerEntry*> closed;
    forEachEntry([&closed](ContainerEntry* entry) {
        if (entry->expanded) {
            entry->expanded = false;
            closed.push_back(entry);
        }
    });
    {
        // As in expandEverything, the view's collapsed signals are held back and the objects are
        // told afterwards.
        const QSignalBlocker quiet(this);
        collapseAll();
    }
    for (ContainerEntry* entry : closed) {
        if (entry->object) {
            entry->object->collapsed(*this);
        }
    }
}

void Container::refreshExpanders() {
    forEachEntry([](ContainerEntry* entry) {
        entry->mayHaveChildren = entry->object && entry->object->mayHaveChildren();
    });
    // The view caches which rows have children; a new layout asks the model again.
    doItemsLayout();
}

// ---- selection and cursor

void Container::setSelected(ContainerObject* object, bool selected) {
    const QModelIndex index = indexOf(object);
    if (!index.isValid()) {
        return;
    }
    // Rows covers every column of the row. In single selection, selecting clears the rest, so only
    // one object stays selected.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
    if (!selected) {
        flags |= QItemSelectionModel::Deselect;
    } else if (selectionMode() == QAbstractItemView::SingleSelection) {
        flags |= QItemSelectionModel::ClearAndSelect;
    } else {
        flags |= QItemSelectionModel::Select;
    }
    selectionModel()->select(index, flags);
}

bool Container::isSelected(const ContainerObject* object) const {
    const QModelIndex index = indexOf(object);
    return index.isValid() && selectionModel()->isSelected(index);
}

namespace {

std::vector<int> PathOf(const ContainerEntry* entry) {
    // Collects row numbers from the top level down, stopping at the root, which has no parent.
    // Comparing these vectors puts entries in pre-order: [0, 2] < [1] < [1, 0].
    std::vector<int> path;
    for (; entry && entry->parent; entry = entry->parent) {
        path.push_back(entry->row);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

std::vector<ContainerObject*> Container::selectedObjects() const {
    std::vector<std::pair<std::vector<int>, ContainerObject*>> found;
    // The selection model keeps no tree order, so the rows are sorted by path before they are
    // returned.
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
        const ContainerEntry* entry = model_->entryAt(index);
        if (index.isValid() && entry->object) {
            found.emplace_back(PathOf(entry), entry->object);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ContainerObject*> objects;
    for (auto& item : found) {
        objects.push_back(item.second);
    }
    return objects;
}

ContainerObject* Container::firstSelected() const {
    const std::vector<ContainerObject*> selected = selectedObjects();
    return selected.empty() ? nullptr : selected.front();
}

void Container::setCursoredObject(ContainerObject* object) {
    const QModelIndex index = indexOf(object);
    if (index.isValid()) {
        // NoUpdate moves the cursor without changing the selection.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

ContainerObject* Container::cursoredObject() const {
    return objectAt(currentIndex());
}

void Container::scrollToObject(ContainerObject* object) {
    const QModelIndex index = indexOf(object);
    if (index.isValid()) {
        scrollTo(index);
    }
}

// ---- details view

void Container::setSplitBar(int column, int position) {
    if (column < 0 || column >= columnCount()) {
        return;
    }
    // position is measured from the header's left edge. The column's width becomes position minus
    // the widths of the columns before it, at least 10. Example: columns of 100 and 80 before
    // column 2 and a position of 250 give a width of 70.
    int left = 0;
    for (int i = 0; i < column; ++i) {
        left += header()->sectionSize(i);
    }
    header()->resizeSection(column, std::max(10, position - left));
}

int Container::splitBarPosition(int column) const {
    if (column < 0 || column >= columnCount()) {
        return 0;
    }
    // The column's right edge: the sum of the widths up to and including it.
    int position = 0;
    for (int i = 0; i <= column; ++i) {
        position += header()->sectionSize(i);
    }
    return position;
}

void Container::setRedraw(bool on) {
    setUpdatesEnabled(on);
    if (on) {
        // Changes made while drawing was off are painted once it is back on.
        viewport()->update();
    }
}

// ---------------------------------------------------------------- ContainerCursor

ContainerCursor::ContainerCursor(const Container& container, Filter filter)
    : container_(&container), filter_(filter) {}

bool ContainerCursor::accept(ContainerObject* object) {
    // With Filter::Selected, skips forward in pre-order to the next selected object; otherwise it
    // takes the object as given.
    while (object && filter_ == Filter::Selected && !container_->isSelected(object)) {
        object = container_->nextObject(object);
    }
    current_ = object;
    return current_ != nullptr;
}

bool ContainerCursor::setToFirst() {
    return accept(container_->firstObject());
}

bool ContainerCursor::setToNext() {
    // The cursor stops once its current object has left the container.
    if (!isValid()) {
        return false;
    }
    return accept(container_->nextObject(current_));
}

bool ContainerCursor::setToPrevious() {
    if (!isValid()) {
        return false;
    }
    ContainerObject* object = container_->previousObject(current_);
    // The same skipping as in accept, but backwards.
    while (object && filter_ == Filter::Selected && !container_->isSelected(object)) {
        object = container_->previousObject(object);
    }
    current_ = object;
    return current_ != nullptr;
}

bool ContainerCursor::setToLast() {
    ContainerObject* object = container_->lastObject();
    while (object && filter_ == Filter::Selected && !container_->isSelected(object)) {
        object = container_->previousObject(object);
    }
    current_ = object;
    return current_ != nullptr;
}

bool ContainerCursor::setTo(ContainerObject* object) {
    // The filter is not applied here; any object in the container is accepted.
    current_ = container_->contains(object) ? object : nullptr;
    return current_ != nullptr;
}

bool ContainerCursor::isValid() const {
    // Containment is checked again because the object may have been removed since the cursor
    // reached it.
    return current_ && container_->contains(current_);
}

} // namespace platform
