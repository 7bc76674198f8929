#pragma once

#include "base/WebPages.h"

#include <QString>
#include <QUrl>

namespace ostrela {

class Prompts;

// The desktop's own programs, through its opener xdg-open. Where it is missing, or finds no program
// for the page or file, a box through `prompts` says so (none when `prompts` is null).
//
// Browse (title, address) on the desktop's default web browser (the title is not shown there).
void browse(const QString &title, const QUrl &address, Prompts *prompts = nullptr);
// Shell open (file): opens a file with the program the desktop associates with it. The result is
// whether the desktop took the request (a failure found later is said in the box); callers may ignore
// it.
bool shellOpen(const QString &path, Prompts *prompts = nullptr);

// Web pages and files opened with the desktop's own programs, as above.
class DesktopWebPages : public WebPages {
public:
    explicit DesktopWebPages(Prompts *prompts = nullptr) : m_prompts(prompts) {}
    void browse(const QString &title, const QUrl &address) override;
    bool shellOpen(const QString &path) override;

private:
    Prompts *m_prompts;
};

// The boxes of a failed opening.
QString cannotOpenFileText(const QString &path);
QString cannotShowPageText(const QUrl &address);

} // namespace ostrela
