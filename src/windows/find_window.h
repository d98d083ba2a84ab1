// The find window: searches every node of the main window's tree pane (mailing lists, threads
// and messages) for one or two texts, each in a chosen part of the node, joined by a
// connective, and lists the nodes that match. The results list holds the tree pane's own
// nodes, so opening a result opens the real node; a node carries a found mark while it is
// listed.
#pragma once

#include "platform/frame.h"
#include "platform/handlers.h"
#include "windows/searchable_node.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MainWindowInterface;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace platform {
class Container;
class FlyOverHelp;
class MultiCellCanvas;
class SplitCanvas;
} // namespace platform

// Looks for one text in stored bytes, ignoring the case of ASCII letters when asked (as the
// rest of the program compares mail texts); other bytes compare exactly.
class TextSearch {
public:
    TextSearch(std::string wanted, bool caseSensitive);
    bool foundIn(std::string_view text) const;
    std::size_t length() const { return wanted_.size(); }

private:
    unsigned char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }
    std::string wanted_; // folded
    std::array<unsigned char, 256> fold_;
    std::array<std::size_t, 256> skip_;
};

// One criterion: where to look, what for, and whether case counts. A text matches as the panes
// show it: as UTF-8 when it is valid UTF-8, else as Latin-1 (MailText). So the typed text is
// looked for in UTF-8 in texts that are UTF-8 and, when it has letters beyond ASCII that Latin-1
// can hold, in Latin-1 in texts that are not: a typed "a umlaut" (E4 in Latin-1) never matches
// the first byte of a CJK character, nor "A tilde" (C3) the first byte of a UTF-8 "e acute".
// Plain ASCII reads the same both ways.
class FindCriterion {
public:
    enum class LookIn { From = 0, Subject = 1, MessageText = 2, EntireMessage = 3 };

    FindCriterion(LookIn lookIn, const QString& text, bool caseSensitive);
    bool matches(const SearchableNode& node) const;

private:
    bool foundIn(std::string_view text) const;
    // "Entire message": the From text, the subject and the message text as one text, read in
    // place: the two short header texts are joined with the start of the body, where a match
    // across the joins must end, and the body is searched on its own. For a typed text beyond
    // ASCII the joined texts are taken as shown, each turned into UTF-8 on its own.
    bool foundInEntireMessage(const SearchableNode& node) const;

    LookIn lookIn_;
    TextSearch utf8_;
    std::optional<TextSearch> latin1_;
    bool beyondAscii_ = false; // the typed text has characters beyond ASCII
    mutable std::string joined_;
};

enum class Connective { None = 0, And = 1, Or = 2, Unless = 3 };

// Whether a node matches: `first` is the first criterion's answer; `second` is asked only when
// the connective needs it.
template <class Second> bool CombineCriteria(Connective connective, bool first, Second second) {
    switch (connective) {
    case Connective::None:
        return first;
    case Connective::And:
        return first && second();
    case Connective::Or:
        return first || second();
    case Connective::Unless:
        return first && !second();
    }
    return false;
}

class FindMessagesWindow : public platform::Frame,
                           private platform::CommandHandler,
                           private platform::CloseHandler,
                           private platform::HelpHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10209;
    static constexpr int kClientId = 117;
    static constexpr int kCriteriaFrameId = 118;
    static constexpr int kCriteriaCanvasId = 119;
    static constexpr int kFirstLookInId = 10212;
    static constexpr int kFirstTextId = 10213;
    static constexpr int kFirstCaseId = 10219;
    static constexpr int kConnectiveId = 10214;
    static constexpr int kSecondLookInId = 10215;
    static constexpr int kSecondTextId = 10216;
    static constexpr int kSecondCaseId = 10217;
    static constexpr int kResultsFrameId = 122;
    static constexpr int kResultsCanvasId = 123;
    static constexpr int kResultsId = 10218;
    static constexpr int kFindId = 10210;
    static constexpr int kCloseId = 10211;
    static constexpr int kHelpId = 10266;
    static constexpr int kHelpPanel = 10209;
    static constexpr int kTextLimit = 80;
    // More hits than this end the search with a message.
    static constexpr int kMostHits = 150;

    explicit FindMessagesWindow(MainWindowInterface& mainWindow);
    ~FindMessagesWindow() override;

    // Shows the window modally over the main window; returns when it has closed, with the found
    // marks cleared.
    int showModally();

    platform::Container* results() const { return results_; }
    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }

    // Runs the search, as the Find button does.
    void find();

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;
    bool helpRequested(platform::Frame& frame, int controlId) override;

    void layOut();
    // Takes every node out of the results list and clears its found mark.
    void clearResults();

    MainWindowInterface& mainWindow_;
    platform::MultiCellCanvas* client_;
    platform::MultiCellCanvas* criteria_;
    QComboBox* firstLookIn_;
    QLineEdit* firstText_;
    QCheckBox* firstCase_;
    QComboBox* connective_;
    QComboBox* secondLookIn_;
    QLineEdit* secondText_;
    QCheckBox* secondCase_;
    platform::SplitCanvas* resultsCanvas_;
    platform::Container* results_;
    QPushButton* findButton_;
    QPushButton* closeButton_;
    QPushButton* helpButton_;
    platform::FlyOverHelp* flyOver_;
};

// The Find command: the window over the main window.
void ShowFindWindow(MainWindowInterface& mainWindow);
