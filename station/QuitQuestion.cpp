/*
 * Asks a Yes/No quit question titled with the application's name; any answer but Yes means stay.
 */
#include "QuitQuestion.h"

#include <QCoreApplication>
#include <QMessageBox>

bool askToQuit(QWidget *window)
{
    return QMessageBox::question(window, QCoreApplication::applicationName(), QStringLiteral("确定退出吗?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}
