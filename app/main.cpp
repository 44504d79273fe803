#include "ErrorReport.h"
#include "Kelvra.h"
#include "ProgramFolder.h"
#include "StopSignals.h"
#include "TextOutput.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef _WIN32
#include <QDir>
#include <windows.h>
#endif

namespace
{

constexpr int UsageError = 2;

#ifdef _WIN32
// Where the settings are and what to set first, below the options: on Windows kelvra.ini lives
// beside kelvra.exe (or in the --folder given), named in full since the user may not know where
// the installer put it.
QString SettingsHelp(const std::optional<std::filesystem::path>& explicitFolder)
{
    std::wstring executable(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
        if (length < executable.size()) {
            executable.resize(length);
            break;
        }
        executable.resize(executable.size() * 2);
    }
    const std::filesystem::path folder =
        explicitFolder ? *explicitFolder : std::filesystem::path(executable).parent_path();
    const QString file = QString::fromStdWString((folder / L"kelvra.ini").make_preferred().wstring());
    return QStringLiteral("\nSettings: kelvra.ini in the folder %1\n"
                          "Open it in Notepad:\n"
                          "  notepad \"%2\"\n"
                          "and set COM_PORT to the number of the controller's port as Device Manager shows it\n"
                          "under \"Ports (COM & LPT)\": for \"USB Serial Port (COM5)\" the line is COM_PORT=5.\n"
                          "Save the file and start the console again; it reads the file only when it starts.\n"
                          "README.txt beside kelvra.exe lists all the settings.\n")
        .arg(QString::fromStdWString(folder.wstring()), file);
}
#else
// Where the settings are and how to try the console with no controller, below the options.
QString SettingsHelp(const std::optional<std::filesystem::path>& /*explicitFolder*/)
{
    return QStringLiteral(
        "\nSettings: kelvra.ini and the comN links to the serial devices. An installed console (run "
        "from\n" KELVRA_INSTALL_BINDIR ") keeps them in $XDG_CONFIG_HOME/kelvra, as a rule ~/.config/kelvra,\n"
        "made on the first start; a console anywhere else keeps them beside its executable.\n"
        "\nTo try it without hardware, on the controller simulator:\n"
        "  mkdir -p ~/.config/kelvra\n"
        "  printf '[Default]\\r\\nCOM_PORT=1\\r\\n' > ~/.config/kelvra/kelvra.ini\n"
        "  kelvra-sim --folder ~/.config/kelvra --port 1 &\n"
        "  kelvra\n"
        "The file needs the [Default] line and CR LF line ends, as printf writes them. man kelvra tells more.\n");
}
#endif

struct Options {
    std::optional<std::filesystem::path> folder;
};

// Parsed from plain argv before the QApplication exists, so --help and --version work without a
// display. Qt's own options (-platform, -style) are not taken: their environment variables are.
[[nodiscard]] std::variant<Options, int> ParseOptions(int argc, char* argv[])
{
    QStringList arguments;
#ifdef _WIN32
    // argv holds the ANSI code page's text, which may lack letters of a folder's name: the
    // command line as the system keeps it, in UTF-16.
    (void)argc;
    (void)argv;
    int count = 0;
    const std::unique_ptr<wchar_t*[], decltype([](wchar_t** list) { LocalFree(list); })> wide(
        CommandLineToArgvW(GetCommandLineW(), &count));
    for (int i = 0; wide && i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
#endif
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KELVRA rotator console: shows the antenna's azimuth on a "
                                                    "compass dial and turns the rotator to a target or a preset."));
    // Our own help and version options: Qt's add --help-all, which lists Qt options not taken here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
#ifdef _WIN32
    const QString folderHelp = QStringLiteral("Read kelvra.ini from <DIR>.");
#else
    const QString folderHelp = QStringLiteral("Read kelvra.ini and the comN port links from <DIR>.");
#endif
    const QCommandLineOption folder(QStringLiteral("folder"), folderHelp, QStringLiteral("DIR"));
    parser.addOptions({help, version, folder});

    const bool parsed = parser.parse(arguments);
    std::optional<std::filesystem::path> folderGiven;
    if (parsed && parser.isSet(folder)) {
#ifdef _WIN32
        folderGiven = std::filesystem::absolute(parser.value(folder).toStdWString());
#else
        folderGiven = std::filesystem::absolute(parser.value(folder).toStdString());
#endif
    }
    // Without an application object the parser cannot name the program.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kelvra")) +
                          SettingsHelp(folderGiven);
    if (!parsed || parser.isSet(help) || parser.isSet(version) || !parser.positionalArguments().isEmpty())
        kelvra::ConnectTextOutput();
    if (parsed && parser.isSet(help)) {
        kelvra::WriteText(kelvra::TextStream::Out, usage);
        return EXIT_SUCCESS;
    }
    if (parsed && parser.isSet(version)) {
        kelvra::WriteText(kelvra::TextStream::Out, std::string_view("kelvra " KELVRA_VERSION "\n"));
        return EXIT_SUCCESS;
    }
    const QString problem = !parsed ? parser.errorText()
                            : !parser.positionalArguments().isEmpty()
                                ? QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().front())
                                : QString();
    if (!problem.isEmpty()) {
        kelvra::WriteText(kelvra::TextStream::Error, QStringLiteral("kelvra: %1\n\n%2").arg(problem, usage));
        return UsageError;
    }
    Options options;
    options.folder = folderGiven;
    return options;
}

[[nodiscard]] std::optional<std::string> Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The executable's folder as the system writes it: on Windows with backslashes, so that the path of
// kelvra.ini in an error report reads as Explorer shows it, and in UTF-16 as the file system takes it.
[[nodiscard]] std::filesystem::path ExecutableFolder()
{
#ifdef _WIN32
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdWString();
#else
    return QCoreApplication::applicationDirPath().toStdString();
#endif
}

// The folder of kelvra.ini for this process; the configuration folder is made on first start.
[[nodiscard]] kelvra::Result<std::filesystem::path> FolderForThisRun(const Options& options)
{
    std::error_code error;
    const std::filesystem::path installedBin = std::filesystem::weakly_canonical(KELVRA_INSTALL_BINDIR, error);
    const auto chosen = kelvra::ChooseProgramFolder(
        {ExecutableFolder(), installedBin, options.folder, Environment("XDG_CONFIG_HOME"), Environment("HOME")});
    if (!chosen)
        return chosen.failure();
    if (chosen.value().createWhenMissing) {
        if (const kelvra::Status created = kelvra::CreateProgramFolder(chosen.value().path); created.failed())
            return created.failure();
    }
    return chosen.value().path;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt starts its threads, which inherit the blocked signals.
    const kelvra::StopSignals stopSignals;
#if defined(__GLIBC__)
    // All threads allocate from the one heap: the font database thread, the X event reader and
    // D-Bus allocate little, and an arena of their own each would keep partly used pages (about
    // 230 kB for the font database alone).
    mallopt(M_ARENA_MAX, 1);
#endif
    const auto options = ParseOptions(argc, argv);
    if (const int* exitCode = std::get_if<int>(&options))
        return *exitCode;

    QApplication app(argc, argv);
    // Ends every event loop, an error box's too; main then returns and the window, and with it
    // the serial port, is destroyed. The status is the one the signal itself would give.
    stopSignals.onSignal(&app, [](int number) { QCoreApplication::exit(128 + number); });
    // Loading the font database (fontconfig's configuration and font list, about 12 ms here) is
    // needed before the window can be shown: its target entry lays out its text when it is made.
    // A worker thread loads it while the other controls are being made; QFontDatabase is
    // thread-safe. Joined when main returns.
    const std::jthread fontDatabase([] { QFontDatabase::families(); });
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Lets a Wayland desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KELVRA_APP_ID));

    const auto folder = FolderForThisRun(std::get<Options>(options));
    if (!folder) {
        kelvra::ReportFailure(folder.failure());
        return 1;
    }
    kelvra::Kelvra console(folder.value());
    kelvra::MainWindow& window = console.window();
    // Start-up reads the settings file before any event loop runs, for long when it is large: a
    // stop signal ends it at once until the port is opened, and after that as soon as the
    // sequence is over, with the port closed in order. The window is never shown.
    std::optional<kelvra::StopSignals::AtOnce> atOnce(std::in_place, stopSignals);
    const kelvra::Status loaded = console.Load([&atOnce] { atOnce.reset(); });
    atOnce.reset();
    if (loaded.failed()) {
        kelvra::ReportFailure(loaded.failure(), window.settingsPath());
        return 1;
    }
    if (const auto number = stopSignals.pending())
        return 128 + *number;
    QObject::connect(&window, &kelvra::MainWindow::failed, &app, [&window](int number, const QString& description) {
        window.hide();
        // A port that went away: the report names the file in which to ask for its reopening.
        kelvra::ReportFailure({number, description.toStdString()},
                              number == kelvra::error::PortLost ? window.settingsPath() : std::filesystem::path());
        QCoreApplication::exit(1);
    });
    kelvra::CentreOnScreen(window);
    window.show();
    return QApplication::exec();
}
