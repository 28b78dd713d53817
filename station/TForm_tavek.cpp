#include "TForm_tavek.h"

#include "ConsoleLogFeed.h"
#include "JournalStatusBox.h"
#include "LogScrollBar.h"
#include "PanelStatusBar.h"
#include "PortPermission.h"
#include "QuitQuestion.h"
#include "SerialLink.h"
#include "SerialPortList.h"
#include "StationFonts.h"
#include "StepCaption.h"
#include "ui_TForm_tavek.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QValidator>

namespace {
const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");
const char kWanNotScanned[] = "WAN MAC地址未扫描";
const QColor kWarningColor(0xE0, 0x7B, 0x00); // amber: said aloud, not a failure

// Upper-cases whatever the operator types or pastes into an identity field.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// "AABBCCDDEEFF" -> "AA:BB:CC:DD:EE:FF", characters copied as they are.
QString joinPairs(const QString &twelve)
{
    QStringList pairs;
    for (int i = 0; i < twelve.size(); i += 2)
        pairs << twelve.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

bool isMacCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(':')
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Keys that type a character, as opposed to moving the caret, deleting
// forward or moving the focus.
bool typesCharacter(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        return !key->text().isEmpty();
    }
}
} // namespace

TForm_tavek::TForm_tavek(const StationConfig &config, QWidget *parent)
    : QWidget(parent)
    , m_config(config)
    , ui(std::make_unique<Ui::TForm_tavek>())
    , Timer1(this)
    , Timer3(this)
    , m_logScrollBar(new LogScrollBar)
    , m_logFeed(nullptr)
    , m_slot(*this,
             BoardSlot::Options{config.deviceCode.toStdString(), config.pause, config.journal, config.identityChecks,
                                config.refuseReusedIdentity,
                                [this] {
                                    return RunRecorder::Shown{ui->ComboBox_COM->currentText(), ui->Edit_WAN->text(),
                                                              ui->Edit_sn->text()};
                                },
                                config.slot, config.identitiesInUse, config.slotTftp},
             this)
{
    Q_INIT_RESOURCE(station);
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png"))); // as the desktop entry's
    pinFontSizesToPixels(this);
    ui->Label_info->adjustSize();
    // The console log repaints up to five times a second. Console text needs no
    // shaping, which would otherwise be the largest share of laying out and
    // drawing it; and its scroll bar paints every pixel of itself, so the
    // group box behind it need not be repainted each time the bar moves.
    QFont logFont = ui->Memo_FEEDBACK->font();
    logFont.setStyleStrategy(QFont::PreferNoShaping);
    ui->Memo_FEEDBACK->setFont(logFont);
    ui->Memo_FEEDBACK->setVerticalScrollBar(m_logScrollBar);
    m_logScrollBar->setAttribute(Qt::WA_OpaquePaintEvent);
    m_logFeed = new ConsoleLogFeed(ui->Memo_FEEDBACK, m_config.logMaxLines, this);
    m_logFeed->setObjectName(QStringLiteral("LogFeed"));
    ui->Edit_WAN->setValidator(new UpperCaseValidator(ui->Edit_WAN));
    ui->Edit_sn->setValidator(new UpperCaseValidator(ui->Edit_sn));
    ui->Edit_WAN->installEventFilter(this);
    if (m_config.slotPort.isEmpty())
        ui->ComboBox_COM->setPortLister([extraPorts = m_config.extraPorts] { return ListSerialPorts(extraPorts); });
    else
        ui->ComboBox_COM->setPortLister([port = m_config.slotPort] { return QStringList{port}; });

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    Timer3.setObjectName(QStringLiteral("Timer3"));
    Timer3.setInterval(100);
    Timer3.setSingleShot(true);

    connect(&Timer1, &QTimer::timeout, &m_slot, &BoardSlot::clockTick);
    connect(&Timer3, &QTimer::timeout, this, &TForm_tavek::Timer3Timer);
    connect(ui->BTN_OPENCOM, &QPushButton::clicked, this, &TForm_tavek::BTN_OPENCOMClick);
    connect(ui->Button_reset, &QPushButton::clicked, this, &TForm_tavek::Button_resetClick);
    connect(ui->Memo_FEEDBACK, &QPlainTextEdit::textChanged, this, &TForm_tavek::Memo_FEEDBACKChange);
    connect(ui->Edit_WAN, &QLineEdit::textChanged, this, &TForm_tavek::identityEdited);
    connect(ui->Edit_sn, &QLineEdit::textChanged, this, &TForm_tavek::identityEdited);
    connect(ui->Edit_WAN, &QLineEdit::textChanged, this, &TForm_tavek::Edit_WANChange);
    connect(ui->Edit_sn, &QLineEdit::textChanged, this, &TForm_tavek::Edit_snChange);
    connect(&m_slot, &BoardSlot::deviceLost, this, &TForm_tavek::portLost);
    connect(&m_slot, &BoardSlot::tftpFailed, this, &TForm_tavek::showTftpFailure);
    connect(&m_slot, &BoardSlot::transferFailed, this, &TForm_tavek::appendWarning);
    connect(&m_slot.clearance(), &IdentityClearance::refused, this, &TForm_tavek::identityRefused);
    connect(&m_slot.clearance(), &IdentityClearance::warning, this, &TForm_tavek::appendWarning);
    connect(&m_slot.clearance(), &IdentityClearance::cleared, this, &TForm_tavek::glanceChanged);
    if (m_config.journal) // one prompt to acknowledge, from the first slot
        new JournalStatusBox(*m_config.journal, ui->Memo_set, m_config.slot <= 1, this);

    FormCreate();
}

TForm_tavek::~TForm_tavek() = default;

// --- window life cycle -----------------------------------------------------

void TForm_tavek::FormCreate()
{
    ui->ComboBox_COM->refresh();
}

void TForm_tavek::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    start();
}

void TForm_tavek::start()
{
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm_tavek::focusIdentity()
{
    if (ui->Edit_WAN->isEnabled())
        takeFocus(ui->Edit_WAN);
    else if (ui->Edit_sn->isEnabled())
        takeFocus(ui->Edit_sn);
}

// Only a window in front takes the keyboard: a slot behind the one the
// operator is scanning into must never draw the scan into its own fields.
void TForm_tavek::takeFocus(QWidget *field)
{
    if (isVisible())
        field->setFocus();
}

SlotGlance TForm_tavek::glance() const
{
    const bool portOpen = ui->BTN_OPENCOM->text() == kCloseCaption;
    return SlotGlance{ui->Label_info->text(),
                      ui->Label_info->palette().color(QPalette::WindowText),
                      stepCaption(m_slot.engine().record(), portOpen),
                      ui->StatusBar1->panelText(int(StatusPanel::RunClock)),
                      ui->Edit_WAN->text(),
                      ui->Edit_sn->text(),
                      portOpen};
}

void TForm_tavek::FormShow()
{
    m_slot.buildScript();
    m_slot.engine().record().StepIndex = -1;
    m_slot.engine().record().RunElapsed = 0;
    if (m_config.replaceTftpServer) {
        m_config.replaceTftpServer([window = QPointer<TForm_tavek>(this)](const QString &message) {
            if (window)
                window->showTftpFailure(message);
        });
    }
    m_slot.startTftpServer();
    clearLists();
    ui->ComboBox_TYPE->setEnabled(true);
    ui->Edit_WAN->setEnabled(false);
    ui->Edit_WAN->clear();
    ui->Edit_sn->setEnabled(false);
    ui->Edit_sn->clear();
    ui->Button_reset->setEnabled(true);
    showStatus(StatusPanel::RunClock, "time:" + formatRunClock(0));
}

void TForm_tavek::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TForm_tavek::FormCloseQuery()
{
    return askToQuit(this);
}

void TForm_tavek::FormClose()
{
    endSession();
}

void TForm_tavek::endSession()
{
    if (m_ended)
        return;
    m_ended = true;
    m_slot.end();
}

// --- buttons ---------------------------------------------------------------

void TForm_tavek::BTN_OPENCOMClick()
{
    if (ui->BTN_OPENCOM->text() == kOpenCaption)
        openPort();
    else
        closePort();
}

void TForm_tavek::openPort()
{
    const QString port = ui->ComboBox_COM->currentText();
    const QString failure = m_slot.open(port, ui->ComboBox_BIT->currentText().toInt());
    if (!failure.isEmpty()) {
        // The port's own message in the dialog; what to do about a port this
        // account may not open, in the error list.
        const QString hint = portPermissionHint(port);
        if (!hint.isEmpty())
            AppendError(hint.toStdString());
        showSerialError(failure);
        return;
    }
    ui->BTN_OPENCOM->setText(kCloseCaption);
    ui->ComboBox_COM->setEnabled(false);
    ui->ComboBox_BIT->setEnabled(false);
    ui->ImageOff->hide();
    ui->ImageOn->show();

    clearLists();
    unlockIdentity();

    ui->Button_reset->setEnabled(true);
    showStatus(StatusPanel::RunClock, "time:" + formatRunClock(0));
    emit glanceChanged();
}

void TForm_tavek::closePort()
{
    m_slot.close();
    clearLists();
    showClosedPort();
}

// The device went away under an open port: the operator is told, and the
// controls are as after closing the port. The log and the error list stay
// as they were, to show how far the board got. The engine has abandoned
// the run already.
void TForm_tavek::portLost(const QString &message)
{
    showClosedPort();
    showSerialError(message);
}

void TForm_tavek::showClosedPort()
{
    ui->BTN_OPENCOM->setText(kOpenCaption);
    ui->ComboBox_COM->setEnabled(true);
    ui->ComboBox_BIT->setEnabled(true);
    ui->Edit_WAN->setEnabled(false);
    ui->Edit_sn->setEnabled(false);
    ui->ImageOn->hide();
    ui->ImageOff->show();

    showVerdict(Verdict::Waiting);
    Timer1.stop();
    ui->Button_reset->setEnabled(false);
    emit glanceChanged();
}

namespace {
// A message box with the application title and one OK button, shown without
// blocking: the console keeps being answered while it is up.
void showMessage(QWidget *window, QMessageBox::Icon icon, const QString &text)
{
    auto *box = new QMessageBox(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
} // namespace

// The serial port's error: a full stop after a message that ends in a letter.
void TForm_tavek::showSerialError(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && text.back().isLetter())
        text += QLatin1Char('.');
    showMessage(this, QMessageBox::Critical, text);
}

// Boards cannot fetch their files without a TFTP server; the station still
// opens, since another server may be serving them.
void TForm_tavek::showTftpFailure(const QString &message)
{
    showMessage(this, QMessageBox::Warning, message);
}

void TForm_tavek::Button_resetClick()
{
    m_slot.reset();
    clearLists();
    showVerdict(Verdict::Waiting);
    unlockIdentity();
}

void TForm_tavek::clearLists()
{
    m_logFeed->clear();
    clearErrors();
}

void TForm_tavek::clearErrors()
{
    m_errorCount = 0;
    ui->Memo_ERROR->clear();
}

// Model selector and both identity fields enabled, the fields emptied,
// ready for the next scan.
void TForm_tavek::unlockIdentity()
{
    ui->ComboBox_TYPE->setEnabled(true);
    ui->Edit_WAN->setEnabled(true);
    ui->Edit_WAN->clear();
    ui->Edit_sn->setEnabled(true);
    ui->Edit_sn->clear();
    takeFocus(ui->Edit_WAN);
}

// --- identity entry --------------------------------------------------------

bool TForm_tavek::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit_WAN && event->type() == QEvent::KeyPress)
        return Edit_WANKeyPress(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool TForm_tavek::Edit_WANKeyPress(const QKeyEvent *key)
{
    if (key->key() == Qt::Key_Backspace || key->matches(QKeySequence::Paste) || !typesCharacter(key))
        return false;
    const QString typed = key->text();
    return !(typed.size() == 1 && isMacCharacter(typed.front()));
}

void TForm_tavek::Edit_WANChange()
{
    const QString wan = ui->Edit_WAN->text();
    if (wan.size() == 17) {
        clearErrors();
        ui->Edit_WAN->setEnabled(false);
        ui->ComboBox_TYPE->setEnabled(false);
        takeFocus(ui->Edit_sn);
        showVerdict(Verdict::Waiting);
        // The serial number came first: the pair is complete without arming
        // a run, and is checked all the same before row 6 may write it.
        if (serialComplete())
            m_slot.clearance().request(wan, ui->Edit_sn->text(), false);
    }
    if (wan.size() == 12 && wan.at(2) != QLatin1Char(':'))
        ui->Edit_WAN->setText(joinPairs(wan)); // runs this handler again with 17 characters
}

// Whatever was cleared for the fields before no longer holds.
void TForm_tavek::identityEdited()
{
    m_slot.identityEdited();
    emit glanceChanged();
}

bool TForm_tavek::serialComplete() const
{
    return ui->Edit_sn->text().size() > 18;
}

void TForm_tavek::Edit_snChange()
{
    Timer3.start(); // restarts: one check 100 ms after the last change
}

void TForm_tavek::Timer3Timer()
{
    if (!serialComplete())
        return;
    if (ui->Edit_WAN->text().isEmpty()) {
        AppendError(kWanNotScanned);
        return;
    }
    if (!errorListEmpty()) {
        refuseIdentity();
        return;
    }
    ui->Edit_WAN->setEnabled(false);
    ui->Edit_sn->setEnabled(false);
    ui->ComboBox_TYPE->setEnabled(false);
    showVerdict(Verdict::Waiting);
    // The pair is checked and put on record before the run is armed; the
    // fields stay locked meanwhile.
    m_slot.clearance().request(ui->Edit_WAN->text(), ui->Edit_sn->text(), true);
}

// The identity is not taken: fields open again, the WAN selected for a
// fresh scan, ERROR in red; the run is not armed.
void TForm_tavek::refuseIdentity()
{
    ui->ComboBox_TYPE->setEnabled(true);
    ui->Edit_WAN->setEnabled(true);
    ui->Edit_sn->setEnabled(true);
    ui->Edit_WAN->selectAll();
    showVerdict(Verdict::Error);
}

void TForm_tavek::identityRefused(const QString &message)
{
    AppendError(message.toStdString());
    refuseIdentity();
    takeFocus(ui->Edit_WAN); // the locked fields lost it: ready for a fresh scan
}

// A line in the error list that tells, in the warning's colour, without
// counting as an error of the run.
void TForm_tavek::appendWarning(const QString &message)
{
    QTextCursor end(ui->Memo_ERROR->document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat warning;
    warning.setForeground(kWarningColor);
    end.insertText(message + QLatin1Char('\n'), warning);
}

// --- console log -----------------------------------------------------------

// A chunk of the board's console: the step may move with it.
void TForm_tavek::appendConsoleLog(std::string_view bytes)
{
    m_logFeed->append(bytes);
    emit glanceChanged();
}

void TForm_tavek::restartConsoleLog(std::string_view bytes)
{
    m_logFeed->clear();
    m_logFeed->append(bytes);
    emit glanceChanged();
}

void TForm_tavek::Memo_FEEDBACKChange()
{
    // Text inserted at the end carries a caret that sits there along, so the
    // caret is set (and the view's own scrolling to it run) only when the
    // operator has moved it.
    QTextCursor caret = ui->Memo_FEEDBACK->textCursor();
    if (!caret.atEnd() || caret.hasSelection()) {
        caret.movePosition(QTextCursor::End);
        ui->Memo_FEEDBACK->setTextCursor(caret);
    }
    // Scrolled to the bottom: the view moves in whole lines and would leave
    // the newest line cut at the bottom edge.
    QScrollBar *scroll = ui->Memo_FEEDBACK->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

// --- the engine's other controls -------------------------------------------

bool TForm_tavek::errorListEmpty() const
{
    return m_errorCount == 0;
}

void TForm_tavek::AppendError(const std::string &message)
{
    ++m_errorCount;
    QTextCursor end(ui->Memo_ERROR->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(message) + QLatin1Char('\n'), QTextCharFormat());
}

void TForm_tavek::showVerdict(Verdict verdict)
{
    struct Look {
        const char *text;
        QColor color;
    };
    static const Look looks[] = {
        {"WAITING", Qt::black}, // Verdict::Waiting
        {"PASS", QColor(0, 255, 0)}, // Verdict::Pass, lime
        {"FAIL", Qt::red}, // Verdict::Fail
        {"ERROR", Qt::red}, // Verdict::Error
    };
    const Look &look = looks[int(verdict)];
    QPalette palette = ui->Label_info->palette();
    palette.setColor(QPalette::WindowText, look.color);
    ui->Label_info->setPalette(palette);
    ui->Label_info->setText(QLatin1String(look.text));
    ui->Label_info->adjustSize(); // grows and shrinks from its top-left corner
    emit glanceChanged();
}

void TForm_tavek::showStatus(StatusPanel panel, const std::string &text)
{
    ui->StatusBar1->setPanelText(int(panel), QString::fromStdString(text));
    emit glanceChanged();
}

void TForm_tavek::startRunClock()
{
    if (!Timer1.isActive())
        Timer1.start(); // a clock that still runs keeps its phase
}

void TForm_tavek::stopRunClock()
{
    Timer1.stop();
}

std::string TForm_tavek::wanText() const
{
    return ui->Edit_WAN->text().toStdString();
}

std::string TForm_tavek::snText() const
{
    return ui->Edit_sn->text().toStdString();
}

void TForm_tavek::readyForNextBoard()
{
    unlockIdentity();
}
