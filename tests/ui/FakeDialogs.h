#pragma once

// The common dialogs answered by the test: each request is recorded, and the answers given ahead
// are returned in order (an empty path, no font and "cancel" once they run out).

#include "ui/CommonDialogs.h"

#include <QList>
#include <QPrinter>

namespace ostrela::test {

class FakeDialogs : public CommonDialogs {
public:
    QList<FileRequest> opened;
    QList<FileRequest> saved;
    QStringList openAnswers;
    QStringList saveAnswers;
    QList<std::optional<QFont>> fontAnswers;
    QList<bool> printAnswers;
    // Where a confirmed print goes (a PDF file); the printer's own choice when empty.
    QString printTo;
    int pageSetups = 0;
    int prints = 0;

    QCoro::Task<QString> openFile(QWidget *, FileRequest request) override
    {
        opened.append(request);
        co_return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    QCoro::Task<QString> saveFile(QWidget *, FileRequest request) override
    {
        saved.append(request);
        co_return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QFont>> chooseFont(QWidget *, QFont) override
    {
        co_return fontAnswers.isEmpty() ? std::nullopt : fontAnswers.takeFirst();
    }
    QCoro::Task<bool> pageSetup(QWidget *, QPrinter *) override
    {
        ++pageSetups;
        co_return true;
    }
    QCoro::Task<bool> print(QWidget *, QPrinter *printer) override
    {
        ++prints;
        const bool confirmed = printAnswers.isEmpty() ? false : printAnswers.takeFirst();
        if (confirmed && !printTo.isEmpty()) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printTo);
        }
        co_return confirmed;
    }
};

} // namespace ostrela::test
