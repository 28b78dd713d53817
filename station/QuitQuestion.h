#pragma once

class QWidget;

// The station's quit question, modal: true when the operator answers Yes.
bool askToQuit(QWidget *window);
