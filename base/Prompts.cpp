#include "base/Prompts.h"

#include <cstdio>

namespace ostrela {

QCoro::Task<> Prompts::message(QString title, QString text, Icon icon)
{
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    Box box{std::move(title), std::move(text), icon, Buttons::Ok, Answer::Ok};
    auto asking = ask(std::move(box));
    co_await std::move(asking);
}

QCoro::Task<bool> Prompts::yesNo(QString title, QString text, Answer defaultAnswer)
{
    Box box{std::move(title), std::move(text), Icon::Question, Buttons::YesNo, defaultAnswer};
    auto asking = ask(std::move(box));
    const Answer a = co_await std::move(asking);
    co_return a == Answer::Yes;
}

QCoro::Task<Prompts::Answer> HeadlessPrompts::ask(Box box)
{
    QString line = box.title.isEmpty() ? box.text : box.title + QStringLiteral(": ") + box.text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    if (box.buttons != Buttons::Ok) {
        line += box.defaultAnswer == Answer::Yes  ? QStringLiteral(" [Yes]")
                : box.defaultAnswer == Answer::No ? QStringLiteral(" [No]")
                                                  : QStringLiteral(" [Cancel]");
    }
    std::fprintf(stderr, "ostrela: %s\n", line.toLocal8Bit().constData());
    co_return box.buttons == Buttons::Ok ? Answer::Ok : box.defaultAnswer;
}

void HeadlessPrompts::showWindow(Window)
{
    // No windows without a desktop.
}

} // namespace ostrela
