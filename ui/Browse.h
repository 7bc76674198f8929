#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace ostrela {

class Prompts;

// Browse (title, address): shows a web page under a title. Until the program has a browser window
// of its own, the page opens in the desktop's default web browser (the title is then not shown). The
// browser window takes over with setBrowse; an empty function restores the default.
//
// The desktop's opener is xdg-open. Where it is missing, or finds no program for the page or file, a
// box through `prompts` says so (none when `prompts` is null).
using BrowseFunction = std::function<void(const QString &title, const QUrl &address)>;
void browse(const QString &title, const QUrl &address, Prompts *prompts = nullptr);
void setBrowse(BrowseFunction browseFunction);

// Shell open (file): opens a file with the program the desktop associates with it. The result is
// whether the desktop took the request (a failure found later is said in the box); callers may ignore
// it. setShellOpen replaces the opener (tests); an empty function restores the default.
using ShellOpenFunction = std::function<bool(const QString &path)>;
bool shellOpen(const QString &path, Prompts *prompts = nullptr);
void setShellOpen(ShellOpenFunction openFunction);

// The boxes of a failed opening.
QString cannotOpenFileText(const QString &path);
QString cannotShowPageText(const QUrl &address);

} // namespace ostrela
