#include "MainWindow.h"
#include "ScreenPicture.h"

#include "TargetText.h"
#include "WindowStyle.h"

#include <QButtonGroup>
#include <QFrame>
#include <QPainter>

// The window's controls, created at their places from the bottom of the stacking order up.

namespace kelvra
{
using namespace style;

namespace
{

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

// A horizontal or vertical rule, one pixel wide, between two points given in twips; it covers
// the pixels of both end points.
class Rule : public QWidget
{
public:
    Rule(const char* name, int x1, int y1, int x2, int y2, QWidget* parent) : QWidget(parent)
    {
        Q_ASSERT(x1 == x2 || y1 == y2);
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

CommandButton* commandButton(const char* name, const char* caption, QRect geometry, QColor face, QWidget* parent)
{
    auto* button = new CommandButton(QLatin1String(caption), face, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setFont(sansSerif(8.25, true));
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

} // namespace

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
    logo->setPixmap(ScreenPicture(QStringLiteral("logo"), logo->devicePixelRatioF()));
    logo->setGeometry(twips(4800, 180, 1260, 390));
    logo->resize(logo->pixmap().isNull() ? logo->size() : logo->pixmap().deviceIndependentSize().toSize());
    // A tab stop between STOP and Auto START, as a picture box is. Tab only: a click on the logo
    // leaves the focus where it was, and a label ignores every key, so nothing happens here.
    logo->setFocusPolicy(Qt::TabFocus);

    auto* autoStart = optionCheckBox("chkAutoStart", "Auto START", twips(6360, 360, 1215, 255), frame);
    m_chkAutoStart = autoStart;

    auto* scroll = new PositionScrollBar(frame);
    scroll->setObjectName(QStringLiteral("Scroll_setpozycja"));
    scroll->setGeometry(twips(3300, 4850, 4200, 255));
    scroll->setRange(0, ScrollMaximum);
    scroll->setSingleStep(1);
    scroll->setPageStep(1);
    scroll->setFocusPolicy(Qt::StrongFocus);
    // No context menu: each of its entries ("Scroll here", "Left edge", ...) would write a target.
    scroll->setContextMenuPolicy(Qt::NoContextMenu);
    // The wheel over the bar does nothing (PositionScrollBar::wheelEvent), so that an accidental
    // turn cannot move the antenna; focus counts only when the operator moves it (IsOperatorFocus).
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
        connect(button, &PresetButton::mouseReleased, this, [this, n] { recallPreset(n); });
        m_presetButtons[static_cast<std::size_t>(n - 1)] = button;
    }
    connect(m_presetGroup, &QButtonGroup::idToggled, this, [this](int n, bool checked) {
        if (checked)
            recallPreset(n);
    });

    // A double click on the dial stops once, on a compass point it writes once: its second press
    // is no new press (Dial::mouseDoubleClickEvent); the wheel over the dial does nothing.
    m_PicTarcza = new Dial(this);
    m_PicTarcza->move(Pixels(3360), Pixels(600));

    m_SetAzymut = new TargetBox(this);
    m_SetAzymut->setObjectName(QStringLiteral("SetAzymut"));
    m_SetAzymut->setGeometry(twips(5040, 5170, 1095, 505));
    m_SetAzymut->setFrame(false);
    m_SetAzymut->setAlignment(Qt::AlignCenter);
    m_SetAzymut->setFont(ArialBlack(14.25));
    setColours(m_SetAzymut, TargetGreen, Qt::black);

    auto* start = commandButton("AzymutSet", "START", twips(4440, 5760, 975, 495), StartGreen, this);
    m_AzymutSet = start;

    // Tab order: the dial, the left presets (2 to 5 before 1), the target, START, the right
    // presets, Mini, STOP, the logo, Auto START, the scroll bar.
    QList<QWidget*> order{m_PicTarcza};
    for (const int n : {2, 3, 4, 5, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        order.append(m_presetButtons[static_cast<std::size_t>(n - 1)]);
    order << m_SetAzymut << start;
    for (int n = 16; n <= PresetCount; ++n)
        order.append(m_presetButtons[static_cast<std::size_t>(n - 1)]);
    order << mini << stop << logo << autoStart << scroll;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(m_SetAzymut, &QLineEdit::textChanged, this, &MainWindow::followTargetText);
    connect(m_SetAzymut, &TargetBox::enterPressed, this, &MainWindow::sendMoveCommand);
    connect(scroll, &PositionScrollBar::changed, this, &MainWindow::followScrollBarChange);
    connect(scroll, &PositionScrollBar::scrolled, this, &MainWindow::takeScrollBarPosition);
    connect(scroll, &PositionScrollBar::gotFocus, this, &MainWindow::takeScrollBarPosition);
    connect(m_PicTarcza, &Dial::hotSpotClicked, this, [this](int degrees) { writeTarget(QString::number(degrees)); });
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
            // The layout puts the fifth row's label 20 twips below the pattern.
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
    new Rule("Line2", 240, 720, 2880, 720, frame);
    new Rule("Line3", 720, 720, 720, 6240, frame);
    new Panel("Shape2", twips(7680, 240, 3015, 6135), true, frame);
    new Rule("Line4", 8340, 720, 8340, 6255, frame);
    new Rule("Line5", 7860, 720, 10500, 720, frame);
    heading("Label4", "Opis", 9300, 375, frame);
    heading("Label5", "Azymut", 7800, 360, frame);
    makeLabels(16);
    new Panel("Shape3", twips(3120, 5110, 4575, 1260), true, frame);
    new Panel("Shape4", twips(3000, 5130, 255, 1245), false, frame);
    new Panel("Shape5", twips(7440, 5130, 375, 1245), false, frame);
}

} // namespace kelvra
