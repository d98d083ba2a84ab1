#pragma once
// A print device that keeps what is printed on it, page by page, and fails where a test asks.
// Its sheet is 10 by 13 1/3 inches at 600 dots per inch; every character is 10 dots wide, a text
// 80 dots high and a line 100 dots.

#include "print/print_engine.h"

#include <string>
#include <vector>

struct PrintedText {
    int x = 0;
    int y = 0;
    std::string text;
    bool operator==(const PrintedText&) const = default;
};

class FakeDevice : public PrintItDevice {
public:
    enum class Step { StartDocument, StartPage, EndPage, EndDocument };
    static constexpr int kError = 28; // what lastError() reports after a failure
    static constexpr const char* kErrorText = "No space left on device";

    // Makes the n-th (1-based) call of the step fail.
    void failAt(Step step, int call = 1) {
        failStep_ = step;
        failCall_ = call;
    }

    bool startDocument(const std::string& name) override {
        name_ = name;
        return step(Step::StartDocument);
    }
    bool startPage() override {
        if (!step(Step::StartPage)) {
            return false;
        }
        pages.emplace_back();
        return true;
    }
    bool endPage() override { return step(Step::EndPage); }
    bool endDocument() override {
        ended = step(Step::EndDocument);
        return ended;
    }
    void abortDocument() override { aborted = true; }
    int lastError() const override { return failed_ ? kError : 0; }
    std::string lastErrorText() const override { return failed_ ? kErrorText : ""; }

    Measures measures() const override { return Measures{6000, 8000, 600, 600}; }
    int lineHeight() const override { return 100; }
    Extent textExtent(std::string_view text) const override {
        return Extent{static_cast<int>(text.size()) * 10, 80};
    }
    void textOut(int x, int y, std::string_view text) override {
        if (pages.empty()) {
            outsideAPage = true;
            return;
        }
        pages.back().push_back(PrintedText{x, y, std::string(text)});
    }

    const std::string& documentName() const { return name_; }

    std::vector<std::vector<PrintedText>> pages;
    bool ended = false;
    bool aborted = false;
    bool outsideAPage = false;

private:
    bool step(Step step) {
        if (step == failStep_ && ++calls_[static_cast<int>(step)] == failCall_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::string name_;
    Step failStep_ = Step::StartDocument;
    int failCall_ = 0;
    int calls_[4] = {};
    bool failed_ = false;
};
