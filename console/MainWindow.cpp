#include "MainWindow.h"

#include "Geometry.h"
#include "INIread.h"
#include "TargetText.h"
#include "numbers.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

namespace kelvra
{
namespace
{

constexpr QColor PanelYellow{0xFF, 0xFF, 0x80};
constexpr QColor TargetGreen{0x00, 0xC0, 0x00};
constexpr QColor StartGreen{0x00, 0x80, 0x00};
constexpr QColor StopRed{0xFF, 0x00, 0x00};
constexpr int FullWidthTwips = 11115;
constexpr int CompactWidthTwips = 7850;
constexpr std::int16_t NoTarget = 400;

const QString WindowCaption = QStringLiteral("Sterownik rotora \"KELVRA\" by Kwintor ver. 1.0 BETA");

QRect twips(int left, int top, int width, int height)
{
    return {Pixels(left), Pixels(top), Pixels(width), Pixels(height)};
}

QFont sansSerif(double points, bool bold)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont arialBlack(double points)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setWeight(QFont::Black);
    return font;
}

void setColours(QWidget* widget, std::optional<QColor> background, std::optional<QColor> text = std::nullopt)
{
    QPalette palette = widget->palette();
    if (background) {
        widget->setAutoFillBackground(true);
        for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            palette.setColor(role, *background);
    }
    if (text) {
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, *text);
    }
    widget->setPalette(palette);
}

// A filled rectangle of the yellow panels, optionally with a thin border.
class Panel : public QWidget
{
public:
    Panel(const char* name, QRect geometry, bool border, QWidget* parent) : QWidget(parent), m_border(border)
    {
        setObjectName(QLatin1String(name));
        setGeometry(geometry);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PanelYellow);
        if (m_border) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    bool m_border;
};

// A one-pixel rule between two points given in twips.
class Rule : public QWidget
{
public:
    Rule(const char* name, int x1, int y1, int x2, int y2, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QLatin1String(name));
        setGeometry(QRect(QPoint(Pixels(x1), Pixels(y1)), QPoint(Pixels(x2), Pixels(y2))).normalized());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(QPalette::WindowText)); }
};

QLabel* heading(const char* name, const char* caption, int left, int top, QWidget* frame)
{
    auto* label = new QLabel(QLatin1String(caption), frame);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(twips(left, top, 615, 255));
    label->setFont(sansSerif(8.25, true));
    setColours(label, PanelYellow);
    return label;
}

QPushButton* commandButton(const char* name, const char* caption, QRect geometry, QColor background, QWidget* parent)
{
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setFont(sansSerif(8.25, true));
    setColours(button, background);
    return button;
}

OptionCheckBox* optionCheckBox(const char* name, const char* caption, QRect geometry, QWidget* parent)
{
    auto* box = new OptionCheckBox(QLatin1String(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    setColours(box, Qt::white);
    return box;
}

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

} // namespace

MainWindow::MainWindow(std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_settingsPath(SettingsPath(programFolder)), m_MSComm1(programFolder), m_Timer1(this)
{
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80)
        m_decimalPoint = static_cast<char>(point.front().unicode());

    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(WindowCaption);
    setWindowIcon(QIcon(QStringLiteral(":/kelvra/kelvra.ico")));
    setFont(sansSerif(8.25, false));
    setColours(this, Qt::white);
    setFixedSize(FullClientSize);
    createLayout();

    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    m_Timer1.setInterval(200);
    connect(&m_Timer1, &QTimer::timeout, this, &MainWindow::PollCycle);
    m_Timer1.start();
}

void MainWindow::createLayout()
{
    // Created from the bottom of the stacking order up: later siblings are drawn above.
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Pamieci"));
    frame->setGeometry(twips(120, 0, 10815, 6495));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    setColours(frame, Qt::white);

    new Panel("Shape1", twips(120, 240, 3015, 6135), true, frame);
    createPresetControls(frame);

    auto* mini = optionCheckBox("Minimalizacja", "Mini", twips(3360, 240, 1335, 375), frame);
    m_Minimalizacja = mini;

    auto* logo = new QLabel(frame);
    logo->setObjectName(QStringLiteral("Picture2"));
    logo->setPixmap(QPixmap(QStringLiteral(":/kelvra/logo.jpg")));
    logo->setGeometry(twips(4800, 180, 1260, 390));
    logo->resize(logo->pixmap().isNull() ? logo->size() : logo->pixmap().size());

    auto* autoStart = optionCheckBox("chkAutoStart", "Auto START", twips(6360, 360, 1215, 255), frame);
    m_chkAutoStart = autoStart;

    auto* scroll = new PositionScrollBar(frame);
    scroll->setObjectName(QStringLiteral("Scroll_setpozycja"));
    scroll->setGeometry(twips(3300, 4850, 4200, 255));
    scroll->setRange(0, ScrollMaximum);
    scroll->setSingleStep(1);
    scroll->setPageStep(1);
    scroll->setFocusPolicy(Qt::StrongFocus);
    m_Scroll_setpozycja = scroll;

    auto* stop = commandButton("Stop", "STOP", twips(5640, 5760, 975, 495), StopRed, frame);

    // Window children, above the frame. The thirty option buttons are made here too, so that
    // they form one group across both columns.
    m_presetGroup = new QButtonGroup(this);
    m_presetGroup->setExclusive(true);
    for (int n = 1; n <= PresetCount; ++n) {
        const int row = (n - 1) % 15;
        const int left = n <= 15 ? 960 : 8520;
        auto* button = new PresetButton(QStringLiteral("BRAK POZYCJI"), this);
        button->setObjectName(QStringLiteral("Mem_%1").arg(n));
        button->setGeometry(twips(left, 840 + 360 * row, 2055, 375));
        setColours(button, PanelYellow);
        m_presetGroup->addButton(button, n);
        connect(button, &PresetButton::mouseReleased, this, [this, n] { RecallPreset(n); });
        m_presetButtons[static_cast<std::size_t>(n - 1)] = button;
    }
    connect(m_presetGroup, &QButtonGroup::idToggled, this, [this](int n, bool checked) {
        if (checked)
            RecallPreset(n);
    });

    m_PicTarcza = new Dial(this);
    m_PicTarcza->move(Pixels(3360), Pixels(600));

    m_SetAzymut = new TargetBox(this);
    m_SetAzymut->setObjectName(QStringLiteral("SetAzymut"));
    m_SetAzymut->setGeometry(twips(5040, 5170, 1095, 505));
    m_SetAzymut->setFrame(false);
    m_SetAzymut->setAlignment(Qt::AlignCenter);
    m_SetAzymut->setFont(arialBlack(14.25));
    setColours(m_SetAzymut, TargetGreen, Qt::black);

    auto* start = commandButton("AzymutSet", "START", twips(4440, 5760, 975, 495), StartGreen, this);
    m_AzymutSet = start;

    // Tab order: the dial, the left presets (2 to 5 before 1), the target, START, the right
    // presets, Mini, STOP, Auto START, the scroll bar.
    QList<QWidget*> order{m_PicTarcza};
    for (const int n : {2, 3, 4, 5, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        order.append(m_presetButtons[static_cast<std::size_t>(n - 1)]);
    order << m_SetAzymut << start;
    for (int n = 16; n <= PresetCount; ++n)
        order.append(m_presetButtons[static_cast<std::size_t>(n - 1)]);
    order << mini << stop << autoStart << scroll;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(m_SetAzymut, &QLineEdit::textChanged, this, &MainWindow::followTargetText);
    connect(m_SetAzymut, &TargetBox::enterPressed, this, &MainWindow::sendMoveCommand);
    connect(scroll, &PositionScrollBar::changed, this, &MainWindow::followScrollBarChange);
    connect(scroll, &PositionScrollBar::scrolled, this, &MainWindow::takeScrollBarPosition);
    connect(scroll, &PositionScrollBar::gotFocus, this, &MainWindow::takeScrollBarPosition);
    connect(m_PicTarcza, &Dial::hotSpotClicked, this, &MainWindow::writeCompassPoint);
    connect(m_PicTarcza, &Dial::pressed, this, &MainWindow::stopOnDialPress);
    connect(start, &QPushButton::clicked, this, &MainWindow::sendMoveCommand);
    connect(stop, &QPushButton::clicked, this, &MainWindow::stopRotator);
    connect(autoStart, &QCheckBox::stateChanged, this, &MainWindow::enableStartForAutoStart);
    connect(mini, &QCheckBox::stateChanged, this, &MainWindow::applyWindowWidth);

    m_PicTarcza->setFocus();
}

void MainWindow::createPresetControls(QFrame* frame)
{
    const auto makeLabels = [&](int first) {
        for (int n = first; n < first + 15; ++n) {
            const int row = (n - 1) % 15;
            const int left = n <= 15 ? 240 : 7860;
            // The fifth row's label has always stood 20 twips lower than the pattern.
            const int top = row == 4 ? 2340 : 880 + 360 * row;
            auto* label = new QLabel(QStringLiteral("0"), frame);
            label->setObjectName(QStringLiteral("L_Mem_%1a").arg(n));
            label->setGeometry(twips(left, top, 375, 255));
            label->setAlignment(Qt::AlignCenter);
            label->setFont(sansSerif(9.75, true));
            setColours(label, PanelYellow);
            m_presetLabels[static_cast<std::size_t>(n - 1)] = label;
        }
    };
    makeLabels(1);
    heading("Label2", "Azymut", 180, 345, frame);
    heading("Label3", "Opis", 1680, 360, frame);
    new Rule("Line2", 240, 720, 2880, 735, frame);
    new Rule("Line3", 720, 720, 735, 6240, frame);
    new Panel("Shape2", twips(7680, 240, 3015, 6135), true, frame);
    new Rule("Line4", 8340, 720, 8355, 6255, frame);
    new Rule("Line5", 7860, 720, 10500, 735, frame);
    heading("Label4", "Opis", 9300, 375, frame);
    heading("Label5", "Azymut", 7800, 360, frame);
    makeLabels(16);
    new Panel("Shape3", twips(3120, 5110, 4575, 1260), true, frame);
    new Panel("Shape4", twips(3000, 5130, 255, 1245), false, frame);
    new Panel("Shape5", twips(7440, 5130, 375, 1245), false, frame);
}

Result<std::string> MainWindow::readSetting(const std::string& key) const
{
    return ReadSetting(m_settingsPath, "Default", key);
}

Status MainWindow::Load()
{
    m_HalfCircle = HalfCircleValue;
    m_DegToRad = DegToRadValue;

    const auto port = readSetting("COM_PORT");
    if (!port)
        return port.failure();
    const auto portNumber = RoundToInt16(LeadingNumber(port.value()));
    if (!portNumber) {
        return Failure{error::Overflow, "Overflow: COM_PORT=" + port.value() + " in " + m_settingsPath.string() +
                                            " is not a port number; set COM_PORT to the number of the serial port"};
    }
    if (auto failure = m_MSComm1.setCommPort(*portNumber)) {
        if (port.value().empty())
            failure->description += " (" + DescribeMissingKey(m_settingsPath, "Default", "COM_PORT") + ")";
        return failure;
    }

    auto presets = LoadPresets([this](const std::string& key) { return readSetting(key); });
    if (!presets)
        return presets.failure();
    m_PresetTable = std::move(presets).value();

    if (auto failure = m_MSComm1.open())
        return failure;

    const auto mini = readSetting("Mini_Okno");
    if (!mini)
        return mini.failure();
    const double compact = LeadingNumber(mini.value());

    const auto autoStartText = readSetting("Auto_Start");
    if (!autoStartText)
        return autoStartText.failure();
    const auto autoStart = RoundToByte(LeadingNumber(autoStartText.value()));
    if (!autoStart) {
        return Failure{error::Overflow, "Overflow: Auto_Start=" + autoStartText.value() + " in " +
                                            m_settingsPath.string() + " must be 0 (clear), 1 (ticked) or 2 (greyed)"};
    }
    if (*autoStart > 2) {
        return Failure{error::InvalidValue, "Invalid property value: Auto_Start=" + autoStartText.value() + " in " +
                                                m_settingsPath.string() +
                                                " must be 0 (clear), 1 (ticked) or 2 (greyed)"};
    }
    // 0 clear, 1 ticked, 2 greyed; setting a new value runs the check box's handler at once.
    constexpr Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    m_chkAutoStart->setCheckState(states[*autoStart]);

    setFixedSize(compact == 1 ? CompactClientSize : FullClientSize);
    m_Minimalizacja->setCheckState(compact == 1 ? Qt::Checked : Qt::Unchecked);

    ShowPresets();
    return startRemoteControl();
}

Status MainWindow::startRemoteControl()
{
    const auto port = readSetting("Net_Port");
    if (!port)
        return port.failure();
    const auto bind = readSetting("Net_Bind");
    if (!bind)
        return bind.failure();
    const auto net = ParseNetSettings(port.value(), bind.value());
    if (!net)
        return net.failure();
    if (net.value().port == 0)
        return std::nullopt; // off unless the operator asks for it
    m_remote = std::make_unique<RotatorServer>(RotatorHooks{
        [this] { return m_CurrentAzimuth; },
        [this](const QString& text) { moveToRemoteTarget(text); },
        [this] { stopRotator(); },
    });
    return m_remote->listen(net.value().bind, net.value().port);
}

void MainWindow::moveToRemoteTarget(const QString& text)
{
    const bool sentByAutoStart = m_chkAutoStart->checkState() == Qt::Checked && m_SetAzymut->text() != text;
    writeTarget(text);
    if (!sentByAutoStart)
        sendMoveCommand();
}

void MainWindow::applyWindowWidth()
{
    // The window keeps its left and top edges; only the right edge moves.
    setFixedSize(m_Minimalizacja->checkState() == Qt::Checked ? CompactClientSize : FullClientSize);
}

void MainWindow::PollCycle()
{
    if (m_failed || !send("C"))
        return;
    const auto received = m_MSComm1.input();
    if (!received) {
        fail(received.failure());
        return;
    }
    m_CurrentAzimuth = LeadingNumber(received.value());
    m_PicTarcza->azimuthDisplay()->setText(QString::fromStdString(NumberText(m_CurrentAzimuth, m_decimalPoint)));
    m_PicTarcza->setNeedleEnd(DialEndPoint(m_CurrentAzimuth, m_HalfCircle, m_DegToRad));

    if (static_cast<double>(m_TargetAzimuth) == m_CurrentAzimuth) {
        m_PicTarcza->setSetPointVisible(false);
        writeTarget(QString());
        m_TargetAzimuth = NoTarget;
    }

    const QString target = m_SetAzymut->text();
    const auto number = TextToNumber(target.toStdString(), m_decimalPoint);
    const auto whole = number ? RoundToInt16(*number) : std::nullopt;
    if (whole) {
        m_TargetAzimuth = *whole;
        m_PicTarcza->setSetPointStart(DialEndPoint(m_TargetAzimuth, m_HalfCircle, m_DegToRad));
        m_PicTarcza->setSetPointVisible(true);
    } else {
        // No target, or a text that is no number (a lone point): no line, the last copy kept.
        m_PicTarcza->setSetPointVisible(false);
    }

    if (LeadingNumber(m_SetAzymut->text().toStdString()) > ScrollMaximum)
        writeTarget(QStringLiteral("360"));

    HighlightPresets();
}

void MainWindow::writeTarget(const QString& text)
{
    m_SetAzymut->setText(text);
}

void MainWindow::followTargetText()
{
    const QString text = m_SetAzymut->text();
    if (!text.isEmpty() && m_chkAutoStart->checkState() == Qt::Checked)
        send("M" + text.toStdString());
    m_Scroll_setpozycja->setValue(ScrollValueForTarget(text));
}

void MainWindow::followScrollBarChange()
{
    if (!m_SetAzymut->text().isEmpty())
        takeScrollBarPosition();
}

void MainWindow::takeScrollBarPosition()
{
    writeTarget(QString::number(m_Scroll_setpozycja->value()));
}

void MainWindow::writeCompassPoint(int degrees)
{
    writeTarget(QString::number(degrees));
}

void MainWindow::stopOnDialPress(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        writeTarget(QString());
    send("S");
}

void MainWindow::sendMoveCommand()
{
    send("M" + m_SetAzymut->text().toStdString());
}

void MainWindow::stopRotator()
{
    if (send("S"))
        clearTargetAfterStop();
}

void MainWindow::clearTargetAfterStop()
{
    writeTarget(QString());
}

void MainWindow::enableStartForAutoStart()
{
    m_AzymutSet->setEnabled(m_chkAutoStart->checkState() != Qt::Checked);
}

void MainWindow::RecallPreset(int n)
{
    writeTarget(QString::fromStdString(m_presetAzimuthTexts[static_cast<std::size_t>(n - 1)]));
}

void MainWindow::ShowPresets()
{
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        m_presetButtons[i]->setText(fromLocal(m_PresetTable[i].text));
        m_presetAzimuthTexts[i] = PresetAzimuthText(m_PresetTable[i], m_decimalPoint);
        m_presetLabels[i]->setText(QString::fromStdString(m_presetAzimuthTexts[i]));
    }
}

void MainWindow::HighlightPresets()
{
    const std::string shown = m_PicTarcza->azimuthDisplay()->text().toStdString();
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        const PresetEntry& entry = m_PresetTable[i];
        const bool lit =
            entry.wholeDegrees ? PresetMatches(entry, shown, m_decimalPoint) : m_presetAzimuthTexts[i] == shown;
        if (m_presetLit[i] == lit)
            continue; // same colour as last tick: nothing to repaint
        m_presetLit[i] = lit;
        const QColor colour = lit ? Qt::red : Qt::black;
        setColours(m_presetButtons[i], std::nullopt, colour);
        setColours(m_presetLabels[i], std::nullopt, colour);
    }
}

bool MainWindow::send(const std::string& command)
{
    if (m_failed)
        return false;
    if (auto failure = m_MSComm1.output(command)) {
        fail(*failure);
        return false;
    }
    return true;
}

void MainWindow::fail(const Failure& failure)
{
    if (m_failed)
        return;
    m_failed = true;
    m_Timer1.stop();
    // Reported from the event loop, not from inside the handler chain that met the failure.
    QMetaObject::invokeMethod(
        this, [this, failure] { emit failed(failure.number, QString::fromStdString(failure.description)); },
        Qt::QueuedConnection);
}

} // namespace kelvra
