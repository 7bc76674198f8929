#pragma once

#include <QString>

namespace ostrela {

class Context;
class TextPane;

// The blacklist tester's four boxes as the mail path uses them (Context::testerHeader, testerResults,
// testerStatus, testerMailServer). They hold their text whether or not the tester window is shown;
// the window displays them and keeps its view at the end of the results and status boxes.

inline constexpr qsizetype kTesterHeaderLimit = 24000;   // header text put into the header box
inline constexpr qsizetype kTesterResultsLimit = 25000;  // results box length that triggers a trim
inline constexpr qsizetype kTesterResultsKeepFrom = 5000; // ...which keeps the text from this character on
inline constexpr qsizetype kTesterStatusLimit = 29000;   // status box length kept after an append

// The initial texts of a newly loaded tester window.
QString testerResultsInitialText(); // "Results will be displayed here." CR LF
QString testerStatusInitialText();  // "Status of mesage will appear here, please wait..." CR LF

// Gives the header, results and status boxes the contents of a newly loaded tester window: header
// empty, results and status their initial texts. The mail-server box keeps the mail server's
// address, which is learned state of the run rather than window content.
void loadTesterPanes(Context &ctx);

// Appends to the results box (sr1Addtext): when the box holds more than 25000 characters, it first
// keeps only its text from the 5000th character (counted from 1) on.
void sr1Addtext(TextPane &results, const QString &text);

// Appends one status entry to the status box: text, CR LF, "====", CR LF. When the box's length plus
// the text's length exceed 29000, the box first keeps only its text from character position
// (box length + text length - 29000) on, counted from 1.
void appendTesterStatus(TextPane &status, const QString &text);

} // namespace ostrela
