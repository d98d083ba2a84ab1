// Reading back what a print wrote: the text of a PDF file (through pdftotext, which keeps the
// layout), and a check that texts stand in it in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The text of a PDF file; "" when it cannot be read.
inline std::string PdfText(const std::filesystem::path& pdf) {
    const std::string command = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
        text += buffer;
    }
    return text;
}

// Whether the parts stand in the text in this order.
inline ::testing::AssertionResult InOrder(const std::string& text,
                                          const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << part << "\" missing in\n" << text;
        }
        at += part.size();
    }
    return ::testing::AssertionSuccess();
}
