/*
 * Searches the messages of the tree pane for text and lists the hits in a modal Find window.
 * TextSearch runs a byte-level Horspool search that can fold ASCII case. FindCriterion pairs such
 * a search with the field to look in; for text beyond ASCII it also keeps a Latin-1 form, and each
 * form counts only in text of the matching encoding. On each Find, FindMessagesWindow reads one or
 * two criteria and a connective, walks every object of the tree pane and adds the matching
 * SearchableNodes to its results list, marking them as in the results. clearResults undoes those
 * marks and empties the list; it runs on Close, on any close request, after the modal show returns
 * and in the destructor.
 */
#include "windows/find_window.h"

#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "support/sender_display.h"
#include "support/string_helpers.h"
#include "windows/mail_text.h"
#include "windows/main_window_interface.h"
#include "windows/window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <optional>

// ---------------------------------------------------------------- TextSearch

TextSearch::TextSearch(std::string wanted, bool caseSensitive) : wanted_(std::move(wanted)) {
    // Only A to Z are folded, and only when case does not matter: bytes from 0x80 up stay as they
    // are, so letters beyond ASCII always compare exactly.
    for (int c = 0; c < 256; ++c) {
        fold_[c] =
            static_cast<unsigned char>(!caseSensitive && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // The wanted text is folded once here, so the search folds only the bytes of the text it
    // reads.
    for (char& c : wanted_) {
        c = static_cast<char>(fold(c));
    }
    // Horspool's shifts: how far the text may move on when its last compared byte is c.
    const std::size_t m = wanted_.size();
    // A byte that does not occur in the wanted text lets the window jump its whole length.
    skip_.fill(m);
    // The last byte is left out, so its shift comes from an earlier occurrence or stays m. For
    // "abca", m is 4: skip['a'] is 3, skip['b'] is 2, skip['c'] is 1, and every other byte gets 4.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        skip_[static_cast<unsigned char>(wanted_[i])] = m - 1 - i;
    }
}

bool TextSearch::foundIn(std::string_view text) const {
    const std::size_t m = wanted_.size();
    if (m == 0) {
        return true; // an empty text occurs everywhere
    }
    const unsigned char last = static_cast<unsigned char>(wanted_[m - 1]);
    // place is the start of the window that is tried. The loop stops once the window would run
    // past the end of the text, so a text shorter than the wanted one is never read.
    for (std::size_t place = 0; place + m <= text.size();) {
        // The window's last byte is compared first. Its folded value also picks the shift, which
        // is why skip_ was built from folded bytes.
        const unsigned char end = fold(text[place + m - 1]);
        if (end == last) {
            std::size_t i = 0;
            // The last byte is already known to match, so only the first m-1 bytes are compared,
            // from the left.
            while (i + 1 < m && fold(text[place + i]) == static_cast<unsigned char>(wanted_[i])) {
                ++i;
            }
            if (i + 1 == m) {
                return true;
            }
        }
        place += skip_[end];
    }
    return false;
}

// ---------------------------------------------------------------- FindCriterion

namespace {

bool HasCharactersBeyondAscii(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
}

bool FitsLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

// Appends a text as the panes show it, in UTF-8: as it is when it is valid UTF-8, else each byte
// as the Latin-1 character it stands for.
void AppendAsShown(std::string& out, std::string_view text, bool utf8) {
    if (utf8) {
        out.append(text);
        return;
    }
    for (char byte : text) {
        AppendUtf8(out, static_cast<unsigned char>(byte));
    }
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

} // namespace

FindCriterion::FindCriterion(LookIn lookIn, const QString& text, bool caseSensitive)
    : lookIn_(lookIn), utf8_(text.toUtf8().toStdString(), caseSensitive),
      beyondAscii_(HasCharactersBeyondAscii(text)) {
    // latin1_ exists only when every character fits in Latin-1. A text with a character above 0xFF
    // is searched in its UTF-8 form alone.
    if (beyondAscii_ && FitsLatin1(text)) {
        latin1_.emplace(text.toLatin1().toStdString(), caseSensitive);
    }
}

// For "é", the UTF-8 form is C3 A9 and the Latin-1 form is E9. C3 A9 counts only in a text that is
// valid UTF-8, and E9 only in one that is not, so each text is read in a single encoding.
bool FindCriterion::foundIn(std::string_view text) const {
    if (!beyondAscii_) {
        return utf8_.foundIn(text); // ASCII bytes read the same either way
    }
    // Whether the text is UTF-8 is asked only once a form is found in it: a text without a
    // candidate costs the searches alone.
    return (utf8_.foundIn(text) && IsValidUtf8(text)) ||
           (latin1_ && latin1_->foundIn(text) && !IsValidUtf8(text));
}

bool FindCriterion::foundInEntireMessage(const SearchableNode& node) const {
    const std::string& body = node.bodyText();
    // A match that starts in the sender or subject and runs on into the body uses at most length-1
    // bytes of the body: for a 5-byte wanted text, 4 body bytes are joined. A match lying wholly
    // in the body is left to foundIn(body).
    const std::size_t reach = utf8_.length() > 0 ? utf8_.length() - 1 : 0;
    const std::string_view bodyStart(body.data(), std::min(reach, body.size()));
    if (!beyondAscii_) {
        // With a wanted text that is all ASCII, the raw bytes compare the same in either encoding,
        // so nothing is converted. joined_ is reused from call to call as a buffer.
        joined_.assign(node.from());
        joined_.append(node.subject());
        joined_.append(bodyStart);
    } else {
        // Each text as it is shown, so that a match across a join compares characters: the
        // whole body is checked only when its start is not plain ASCII.
        joined_.clear();
        AppendAsShown(joined_, node.from(), IsValidUtf8(node.from()));
        AppendAsShown(joined_, node.subject(), IsValidUtf8(node.subject()));
        // A cut start may split a UTF-8 sequence, so its encoding is judged from the whole body. A
        // start that is all ASCII reads the same either way.
        AppendAsShown(joined_, bodyStart, IsAscii(bodyStart) || IsValidUtf8(body));
    }
    // joined_ is always UTF-8, so the UTF-8 form alone searches it. It holds the whole sender and
    // subject, so matches inside them are found here too.
    return utf8_.foundIn(joined_) || foundIn(body);
}

bool FindCriterion::matches(const SearchableNode& node) const {
    switch (lookIn_) {
    case LookIn::From:
        return foundIn(node.from());
    case LookIn::Subject:
        return foundIn(node.subject());
    case LookIn::MessageText:
        return foundIn(node.bodyText());
    case LookIn::EntireMessage:
        return foundInEntireMessage(node);
    }
    // The index of the look-in list is cast to LookIn, so a value outside the four cases falls
    // through to no match.
    return false;
}

// ---------------------------------------------------------------- FindMessagesWindow

namespace {

const char* const kTitle = "Find";

const SearchableNode& NodeOf(const platform::ContainerObject& object) {
    // This reference cast throws std::bad_cast for an object of another type. The results list
    // holds only objects that find() has already cast to SearchableNode.
    return dynamic_cast<const SearchableNode&>(object);
}

QComboBox* LookInList(int id, QWidget* parent) {
    auto* list = platform::CreateControl<QComboBox>(id, parent);
    // The order of these items must follow FindCriterion::LookIn, since find() casts the chosen
    // index straight to that enum.
    list->addItems({QStringLiteral("From:"), QStringLiteral("Subject:"),
                    QStringLiteral("Message text"), QStringLiteral("Entire message")});
    list->setCurrentIndex(static_cast<int>(FindCriterion::LookIn::MessageText));
    return list;
}

QLabel* Label(int id, QWidget* parent, const char* text) {
    return platform::CreateControl<QLabel>(id, parent, QString::fromLatin1(text));
}

} // namespace

FindMessagesWindow::FindMessagesWindow(MainWindowInterface& mainWindow)
    : Frame(kId, mainWindow.ownerWindow()), mainWindow_(mainWindow) {
    setWindowTitle(QString::fromLatin1(kTitle));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    criteria_ = new platform::MultiCellCanvas(kCriteriaCanvasId, client_);
    firstLookIn_ = LookInList(kFirstLookInId, criteria_);
    firstText_ = platform::CreateControl<QLineEdit>(kFirstTextId, criteria_);
    firstCase_ = platform::CreateControl<QCheckBox>(kFirstCaseId, criteria_,
                                                    platform::MnemonicText("Case ~sensitive"));
    connective_ = platform::CreateControl<QComboBox>(kConnectiveId, criteria_);
    connective_->addItems({QStringLiteral("No connective"), QStringLiteral("And"),
                           QStringLiteral("Or"), QStringLiteral("Unless")});
    connective_->setCurrentIndex(0);
    secondLookIn_ = LookInList(kSecondLookInId, criteria_);
    secondText_ = platform::CreateControl<QLineEdit>(kSecondTextId, criteria_);
    secondCase_ = platform::CreateControl<QCheckBox>(kSecondCaseId, criteria_,
                                                     QStringLiteral("Case sensitive"));
    const QFontMetrics metrics(GeneralFont());
    for (QLineEdit* entry : {firstText_, secondText_}) {
        entry->setMaxLength(kTextLimit);
        entry->setMinimumWidth(40 * metrics.averageCharWidth());
        platform::SetBackgroundColor(entry, Qt::white);
        // Enter in a text searches, as the Find button (the default one) does.
        connect(entry, &QLineEdit::returnPressed, this,
                [this] { dispatchCommand(kFindId, platform::CommandSource::PushButton); });
    }

    resultsCanvas_ = new platform::SplitCanvas(kResultsCanvasId, client_);
    results_ = new platform::Container(kResultsId, resultsCanvas_);
    resultsCanvas_->addChild(results_, 100);
    results_->setSelectionPolicy(platform::Container::SelectionPolicy::Single);
    platform::SetBackgroundColor(results_, Qt::white);
    // A mailing list has no subject: its row shows the list's name there, as the tree does.
    results_->addColumn({QStringLiteral("Subject"),
                         [](const platform::ContainerObject& object) {
                             const SearchableNode& node = NodeOf(object);
                             const std::string name = node.listName();
                             // A message has an empty list name, so its subject is shown.
                             return MailText(name.empty() ? node.subject() : name);
                         },
                         30 * metrics.averageCharWidth(), true});
    results_->addColumn({QStringLiteral("Date/Time"),
                         [](const platform::ContainerObject& object) {
                             return MailText(NodeOf(object).dateText());
                         },
                         20 * metrics.averageCharWidth(), false});
    results_->addColumn({QStringLiteral("GMT"),
                         [](const platform::ContainerObject& object) {
                             return QString::fromStdString(NodeOf(object).zoneText());
                         },
                         0, false});
    results_->addColumn({QStringLiteral("From"),
                         [](const platform::ContainerObject& object) {
                             return MailText(SenderForDisplay(NodeOf(object).from()));
                         },
                         25 * metrics.averageCharWidth(), false});
    results_->setView(platform::Container::View::Details);

    findButton_ =
        platform::CreateControl<QPushButton>(kFindId, client_, platform::MnemonicText("~Find"));
    closeButton_ =
        platform::CreateControl<QPushButton>(kCloseId, client_, platform::MnemonicText("~Close"));
    helpButton_ =
        platform::CreateControl<QPushButton>(kHelpId, client_, platform::MnemonicText("~Help"));
    for (QPushButton* button : {findButton_, closeButton_, helpButton_}) {
        connectButton(button);
    }
    // The default button also takes Enter when focus is on the buttons or the lists.
    findButton_->setDefault(true);

    layOut();
    setClient(client_);
    SizeAndCentre(this, client_);
    flyOver_ = MakeFlyOverHelp(this);
    // These handlers are detached again in the destructor, before the window goes away.
    commandHandlers().attach(this);
    closeHandlers().attach(this);
    helpHandlers().attach(this);
    // Escape sends the Close command, which clears the results before closing.
    addAccelerator(QKeySequence(Qt::Key_Escape), kCloseId);
}

FindMessagesWindow::~FindMessagesWindow() {
    // Without this, nodes would stay marked as find results after the window is gone.
    clearResults();
    commandHandlers().detach(this);
    closeHandlers().detach(this);
    helpHandlers().detach(this);
}

void FindMessagesWindow::layOut() {
    setFont(GeneralFont());
    for (QPushButton* button : {findButton_, closeButton_, helpButton_}) {
        button->setFont(ButtonFont());
    }

    auto* criteriaFrame = platform::CreateControl<QGroupBox>(kCriteriaFrameId, client_,
                                                             QStringLiteral("Find criteria"));
    auto* resultsFrame =
        platform::CreateControl<QGroupBox>(kResultsFrameId, client_, QStringLiteral("Results"));
    client_->addToCell(criteriaFrame, 2, 2, 4, 6);
    client_->addToCell(criteria_, 3, 4, 2, 3);
    client_->addToCell(findButton_, 8, 4);
    client_->addToCell(closeButton_, 8, 6);
    client_->addToCell(helpButton_, 8, 8);
    client_->addToCell(resultsFrame, 2, 9, 8, 4);
    client_->addToCell(resultsCanvas_, 3, 11, 6, 1);
    // The group boxes cover the cells of the controls they frame. Lowering them keeps the controls
    // above them, where they can be seen and clicked.
    criteriaFrame->lower();
    resultsFrame->lower();

    const QFontMetrics metrics(GeneralFont());
    client_->setColumnWidth(4, 100 * metrics.averageCharWidth(), true);
    client_->setDefaultColumnWidth(1, false);
    client_->setDefaultColumnWidth(10, false);
    client_->setDefaultRowHeight(1, false);
    client_->setDefaultRowHeight(11, true);
    client_->setDefaultRowHeight(13, true);
    client_->setRowHeight(11, 12 * metrics.height(), true);

    criteria_->addToCell(Label(120, criteria_, "Look in:"), 1, 1);
    criteria_->addToCell(firstLookIn_, 2, 1);
    criteria_->addToCell(Label(121, criteria_, "Look for:"), 1, 3);
    criteria_->addToCell(firstText_, 2, 3);
    criteria_->addToCell(firstCase_, 2, 4);
    criteria_->addToCell(Label(1, criteria_, "And/Or:"), 1, 5);
    criteria_->addToCell(connective_, 2, 5);
    criteria_->addToCell(Label(1, criteria_, "Look in:"), 1, 6);
    criteria_->addToCell(secondLookIn_, 2, 6);
    criteria_->addToCell(Label(2, criteria_, "Look for:"), 1, 7);
    criteria_->addToCell(secondText_, 2, 7);
    criteria_->addToCell(secondCase_, 2, 8);
    criteria_->setDefaultRowHeight(1, true);
    criteria_->setDefaultRowHeight(9, true);
    criteria_->setDefaultColumnWidth(3, true);

    setTabOrder(firstLookIn_, firstText_);
    setTabOrder(firstText_, firstCase_);
    setTabOrder(firstCase_, connective_);
    setTabOrder(connective_, secondLookIn_);
    setTabOrder(secondLookIn_, secondText_);
    setTabOrder(secondText_, secondCase_);
    setTabOrder(secondCase_, findButton_);
}

int FindMessagesWindow::showModally() {
    firstLookIn_->setFocus();
    const int result = ShowModallyOverOwner(*this, mainWindow_.ownerWindow());
    // Results are cleared once the modal show returns, however the window was closed.
    clearResults();
    mainWindow_.focusTreePane();
    return result;
}

void FindMessagesWindow::clearResults() {
    // The marks are taken off before the objects leave the list; after removeAllObjects no list of
    // the marked nodes remains.
    for (platform::ContainerObject* object : results_->allObjects()) {
        dynamic_cast<SearchableNode&>(*object).setInFindResults(false);
    }
    // The nodes belong to the tree pane; the results list only shows them.
    results_->removeAllObjects();
}

void FindMessagesWindow::find() {
    // currentIndex is -1 when no item is chosen, and -1 names no field to look in.
    if (firstLookIn_->currentIndex() < 0) {
        return;
    }
    clearResults();

    // Read once, before the walk.
    const FindCriterion first(static_cast<FindCriterion::LookIn>(firstLookIn_->currentIndex()),
                              firstText_->text(), firstCase_->isChecked());
    // An index of -1 is taken as No connective.
    const auto connective = static_cast<Connective>(std::max(0, connective_->currentIndex()));
    std::optional<FindCriterion> second;
    if (connective != Connective::None) {
        // A second criterion exists only with a connective; without one, second stays empty.
        second.emplace(
            static_cast<FindCriterion::LookIn>(std::max(0, secondLookIn_->currentIndex())),
            secondText_->text(), secondCase_->isChecked());
    }

    int hits = 0;
    for (platform::ContainerObject* object : mainWindow_.treePane()->allObjects()) {
        auto* node = dynamic_cast<SearchableNode*>(object);
        // Objects of the tree pane that are not SearchableNodes cannot be searched and are passed
        // over.
        if (!node) {
            continue;
        }
        const bool matched = CombineCriteria(connective, first.matches(*node),
                                             [&] { return second->matches(*node); });
        if (!matched) {
            continue;
        }
        results_->addObject(object);
        node->setInFindResults(true);
        // The count is checked after the node has been added, so when the limit stops the walk the
        // list holds kMostHits + 1 entries, and the hits found so far stay shown.
        if (++hits > kMostHits) {
            platform::ShowMessageBox(this,
                                     QStringLiteral("More than 150 messages have been found.  "
                                                    "Refine your search if you need to."),
                                     QStringLiteral("Find Error"), platform::MessageButtons::Ok,
                                     platform::MessageIcon::Information);
            break;
        }
    }
}

bool FindMessagesWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kFindId:
        find();
        break;
    case kCloseId:
        clearResults();
        close();
        break;
    case kHelpId:
        platform::ShowHelpPanel(kHelpPanel);
        break;
    default:
        break;
    }
    return false;
}

bool FindMessagesWindow::closeRequested(platform::Frame&) {
    // The title bar, Escape and the exit closing the open windows all end here.
    clearResults();
    return false;
}

bool FindMessagesWindow::helpRequested(platform::Frame&, int controlId) {
    // The results list has a panel of its own, which the help table does not name.
    return controlId == kResultsId && platform::ShowHelpPanel(kResultsId);
}

void ShowFindWindow(MainWindowInterface& mainWindow) {
    // The window lives on the stack and is destroyed once showModally returns, so its destructor
    // clears the results a further time.
    FindMessagesWindow window(mainWindow);
    window.showModally();
}
