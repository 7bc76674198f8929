#pragma once

#include <QDialog>

namespace ostrela {

class Prompts;

// What the about box tells of the computer: the account's full name and the host name stand for the
// registered owner and organisation; the memory figures are in kilobytes.
struct ComputerFacts {
    QString owner;
    QString organisation;
    quint64 totalKb = 0;
    quint64 availableKb = 0;
};
ComputerFacts computerFacts();

// "About OstrelaPad": the editor's name, the computer's owner and organisation and its memory.
// Clicking the picture tells what OstrelaPad is for, in a box of its own.
class AboutOstrelaPad : public QDialog {
    Q_OBJECT
public:
    AboutOstrelaPad(QWidget *parent, Prompts &prompts, const ComputerFacts &facts = computerFacts());
};

} // namespace ostrela
