#pragma once

#include <lumora/clsLumora.h>

#include <QWidget>

class QComboBox;
#include <QFrame>

// A window that hosts a skin the way the program's windows do: a borderless client-area widget with
// a few sample controls, coloured from the skin when it has loaded. Its skin list re-skins it live.
class DemoWindow : public QWidget
{
    Q_OBJECT

public:
    // With `plain`, the client area holds no controls (for screen read-back).
    DemoWindow(const QStringList &skins, bool plain, QWidget *parent = nullptr);

    clsLumora &lumora() { return *m_Lumora; }
    QWidget *clientArea() const { return m_clientArea; }
    float applySkin(const QString &name);

Q_SIGNALS:
    void skinApplied(const QString &name);

private:
    void buildControls(const QStringList &skins);
    void ApplySkinColours();
    void connectLumora();

    std::unique_ptr<clsLumora> m_Lumora;
    QFrame *m_clientArea = nullptr;
    QComboBox *m_skinList = nullptr;
    QString m_skin;
};
