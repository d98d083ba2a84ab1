#pragma once
// The container shows objects in a tree view or in a details view whose columns are bound to
// the objects' fields. The container keeps its own structure (parents, children, order) beside
// the objects, so one object can stand in two containers at once: the tree pane holds every
// node, the detail list shows some of the same node objects.
//
// Filling: Container::Fill adds any number of objects with one model reset, so a tree of a
// hundred thousand nodes is built in one step and drawn lazily. Single adds and removals
// notify the views row by row and suit small changes.

#include <QIcon>
#include <QString>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Container;
class ContainerModel;
struct ContainerEntry;
class ContainerEntryPool;

// An object that a container shows: a text and an icon (a bitmap resource id), and the events
// the container reports about it. Deleting an object takes it out of every container.
class ContainerObject {
public:
    explicit ContainerObject(QString text = {}, int iconId = 0);
    virtual ~ContainerObject();
    ContainerObject(const ContainerObject&) = delete;
    ContainerObject& operator=(const ContainerObject&) = delete;

    const QString& text() const;
    void setText(const QString& text);
    int iconId() const { return iconId_; }
    // Changes the icon and redraws the object; without `redraw` the containers are left to
    // redraw it with their next repaint (one that an expansion or a refill causes anyway), which
    // spares a large tree one notification per object.
    void setIconId(int iconId, bool redraw = true);
    // Redraws the object in every container after fields that columns show have changed.
    void refresh();

    // The user opened the object (double-click or Enter).
    virtual void opened(Container& container);
    // The object gained (`acquired`) or lost the selection, or the cursor, in a container.
    virtual void selectionChanged(Container& container, bool acquired);
    virtual void cursorChanged(Container& container, bool acquired);
    virtual void expanded(Container& container);
    virtual void collapsed(Container& container);
    // Whether the tree shows an expander for the object while it has no children yet, so that
    // children can be found when the user expands it (a folder not yet scanned). After the
    // answer changes, Container::refreshExpanders redraws the expanders.
    virtual bool mayHaveChildren() const;

    // The containers the object stands in.
    std::vector<Container*> containers() const;

protected:
    // For objects of which a container shows few at a time among very many: the text is made by
    // makeText() when it is first asked for (by a container drawing the object, on the GUI
    // thread), so that filling a container makes none.
    struct TextOnDemand {};
    ContainerObject(TextOnDemand, int iconId);
    virtual QString makeText() const;

private:
    friend class Container;
    struct Membership {
        Container* container = nullptr;
        ContainerEntry* entry = nullptr;
    };
    ContainerEntry* entryIn(const Container* container) const;
    void join(Container* container, ContainerEntry* entry);
    void leave(const Container* container);

    mutable QString text_;
    mutable bool textMade_ = true;
    int iconId_;
    // Most objects stand in one or two containers: two slots without an allocation.
    Membership slots_[2];
    std::vector<Membership> moreSlots_;
};

// A column of the details view: its heading and the field of the object it shows.
struct ContainerColumn {
    QString heading;
    std::function<QString(const ContainerObject&)> field;
    int width = 0; // 0: the view's default
    bool showsIcon = false;
};

class Container : public QTreeView {
    Q_OBJECT
public:
    enum class View { Tree, Details };
    enum class SelectionPolicy { Single, Extended, Multiple };

    explicit Container(int id, QWidget* parent = nullptr);
    ~Container() override;

    void setView(View view);
    View view() const { return view_; }
    // An owning container deletes its objects when it is destroyed (the tree pane owns its
    // nodes; the detail list only shows them).
    void setOwnsObjects(bool owns) { ownsObjects_ = owns; }
    void setSelectionPolicy(SelectionPolicy policy);
    void addColumn(ContainerColumn column);
    int columnCount() const;

    // ---- adding and removing ----
    // Adds an object as the last child of `parent` (top level for nullptr), or right after
    // `after` when given. An object stands in a container at most once.
    void addObject(ContainerObject* object, ContainerObject* parent = nullptr,
                   ContainerObject* after = nullptr);

    // Adds many objects with one reset of the views. Build one on the stack, add(), and let it
    // go out of scope (or call commit()).
    class Fill {
    public:
        explicit Fill(Container& container);
        ~Fill();
        Fill(const Fill&) = delete;
        Fill& operator=(const Fill&) = delete;
        void add(ContainerObject* object, ContainerObject* parent = nullptr);
        void commit();

    private:
        Container* container_;
    };

    // Takes an object and its descendants out of this container (without deleting them).
    void removeObject(ContainerObject* object);
    // Takes every object out of this container, without deleting any.
    void removeAllObjects();
    // Takes an object and its descendants out of every container and deletes them.
    void deleteObject(ContainerObject* object);
    // Deletes every object of this container, taking each out of every other container first.
    void deleteAllObjects();

    // ---- structure ----
    bool contains(const ContainerObject* object) const;
    int objectCount() const { return objectCount_; }
    ContainerObject* parentOf(const ContainerObject* object) const;
    std::vector<ContainerObject*> childrenOf(const ContainerObject* object) const;
    int childCount(const ContainerObject* object) const;
    // Every object in tree order (each parent followed by its descendants).
    std::vector<ContainerObject*> allObjects() const;

    // ---- expanding ----
    void expandObject(ContainerObject* object);
    void collapseObject(ContainerObject* object);
    bool isExpanded(const ContainerObject* object) const;
    // Opens (closes) every object in one layout of the view, then reports expanded()
    // (collapsed()) to each object it opened (closed).
    void expandEverything();
    void collapseEverything();
    // Lays the tree out again after objects changed their answer to mayHaveChildren().
    void refreshExpanders();

    // ---- selection and cursor ----
    void setSelected(ContainerObject* object, bool selected);
    bool isSelected(const ContainerObject* object) const;
    // The selected objects in tree order; the first of them.
    std::vector<ContainerObject*> selectedObjects() const;
    ContainerObject* firstSelected() const;
    // Whether the row the cursor goes to when the container gets the focus is also selected
    // (for a single-selection container whose cursor and selection are one).
    void setFocusSelects(bool selects) { focusSelects_ = selects; }
    // The object with the keyboard cursor (the view's current row).
    void setCursoredObject(ContainerObject* object);
    ContainerObject* cursoredObject() const;
    void scrollToObject(ContainerObject* object);

    // ---- details view ----
    // The split bar of the details view: the right edge of `column` (0-based), in pixels from
    // the view's left edge.
    void setSplitBar(int column, int position);
    int splitBarPosition(int column) const;

    // Switches redrawing off while many changes are made; on again redraws once.
    void setRedraw(bool on);

    // Tree-order walking, used by ContainerCursor.
    ContainerObject* firstObject() const;
    ContainerObject* nextObject(const ContainerObject* object) const;
    ContainerObject* previousObject(const ContainerObject* object) const;
    ContainerObject* lastObject() const;

    QModelIndex indexOf(const ContainerObject* object, int column = 0) const;
    ContainerObject* objectAt(const QModelIndex& index) const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    friend class ContainerObject;
    friend class ContainerModel;
    ContainerEntry* entryOf(const ContainerObject* object) const;
    ContainerEntry* makeEntry(ContainerObject* object, ContainerEntry* parent);
    void detachEntries(ContainerEntry* entry);
    void freeEntry(ContainerEntry* entry);
    void objectChanged(ContainerEntry* entry);
    void purge(const std::vector<ContainerObject*>& objects);
    void connectViewSignals();
    void retire(ContainerEntry* entry);
    void flushRetired();
    void reexpand(ContainerEntry* entry);
    // Visits every entry in tree order.
    template <typename Visit> void forEachEntry(Visit visit);

    std::unique_ptr<ContainerEntry> root_;
    std::unique_ptr<ContainerEntryPool> pool_;
    ContainerModel* model_;
    View view_ = View::Tree;
    std::vector<ContainerColumn> columns_;
    int objectCount_ = 0;
    int fillDepth_ = 0;
    bool ownsObjects_ = false;
    bool focusSelects_ = false;
    // Entries taken out are freed on the next turn of the event loop, so that the views'
    // signals about rows being removed never meet a freed entry.
    std::vector<ContainerEntry*> retired_;
    bool flushScheduled_ = false;
};

// Walks the objects of a container in tree order, every object or only the selected ones. The
// cursor holds the object it stands on; when that object leaves the container the cursor
// becomes invalid. A cursor must not outlive the deletion of the object it stands on.
class ContainerCursor {
public:
    enum class Filter { All, Selected };
    explicit ContainerCursor(const Container& container, Filter filter = Filter::All);

    bool setToFirst();
    bool setToNext();
    bool setToPrevious();
    bool setToLast();
    bool setTo(ContainerObject* object);
    void invalidate() { current_ = nullptr; }
    bool isValid() const;
    ContainerObject* current() const { return isValid() ? current_ : nullptr; }

private:
    bool accept(ContainerObject* object);
    const Container* container_;
    Filter filter_;
    ContainerObject* current_ = nullptr;
};

} // namespace platform
