#pragma once

#include <QString>
#include <QUrl>

namespace ostrela {

// Where web pages and files open: the browse and shell-open operations every window uses. The
// desktop shows pages in the built-in browser (or the desktop's browser where that cannot start) and
// opens files with the desktop's program for them; tests record what was asked.
class WebPages {
public:
    virtual ~WebPages() = default;

    // Browse (title, address): shows the page under the title.
    virtual void browse(const QString &title, const QUrl &address) = 0;
    // Shell open (file): opens a file with the program the desktop associates with it. The result is
    // whether the desktop took the request; callers may ignore it.
    virtual bool shellOpen(const QString &path) = 0;
};

} // namespace ostrela
