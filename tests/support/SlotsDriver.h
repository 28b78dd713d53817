#pragma once

// Works the real window of slots as an operator does: shows it, opens a
// slot's port with its button, and scans a slot's label and a board's
// identity as a scanner types them into whatever has the focus.

#include "SlotsWindow.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

struct SlotsDriver {
    std::unique_ptr<SlotsWindow> window;

    void show(const QList<StationConfig> &configs)
    {
        window = std::make_unique<SlotsWindow>(configs);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the slots window never became active");
    }

    TForm_tavek *view(int slot) const { return window->view(slot); }
    template <class Control>
    Control *control(int slot, const char *name) const
    {
        auto *found = view(slot)->findChild<Control *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QLineEdit *wan(int slot) const { return control<QLineEdit>(slot, "Edit_WAN"); }
    QLineEdit *sn(int slot) const { return control<QLineEdit>(slot, "Edit_sn"); }
    QString verdict(int slot) const { return control<QLabel>(slot, "Label_info")->text(); }
    QPushButton *openButton(int slot) const { return control<QPushButton>(slot, "BTN_OPENCOM"); }
    QString scanMessage() const { return window->findChild<QLabel *>(QStringLiteral("ScanMessage"))->text(); }
    RunRecord record(int slot) const
    {
        RunRecord now;
        view(slot)->withEngine([&now](StepEngine &engine) { now = engine.record(); });
        return now;
    }

    void open(int slot)
    {
        window->selectSlot(slot);
        QTest::mouseClick(openButton(slot), Qt::LeftButton);
        QCOMPARE(openButton(slot)->text(), QStringLiteral("关闭串口"));
    }
    // The slot's label, then its board's identity.
    void scan(int slot, const QString &wanText, const QString &snText)
    {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SLOT-%1").arg(slot));
        QTest::keyClicks(QApplication::focusWidget(), wanText);
        QTest::keyClicks(QApplication::focusWidget(), snText);
        QTRY_VERIFY(!view(slot)->findChild<QTimer *>(QStringLiteral("Timer3"))->isActive());
    }
};
