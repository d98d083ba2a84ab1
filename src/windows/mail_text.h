// Mail texts as the panes show them. Header texts and bodies arrive as bytes: UTF-8 when they
// are valid UTF-8 (IsValidUtf8, which the find window asks too), else taken as Latin-1 (the
// usual charset of older 8-bit mail). Bodies end their lines in CR LF and stand for an empty
// line as a blank and a CR; the pane shows plain lines.
#pragma once

#include <QString>

#include <string>

QString MailText(const std::string& text);
QString MessagePaneText(const std::string& body);
