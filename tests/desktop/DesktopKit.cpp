/*
 * Runs the installed program on a private X display and drives it through external tools, so tests
 * need only points and pictures. An XServer has to exist first; App then takes the shared
 * Installation, forks the program with its own environment and looks up its window. Input goes
 * through xdotool, and shot() hands back a QImage that the free functions at the end measure or
 * read as text. Positions come in as window points and are multiplied by kScale on their way to
 * pixels. Failures surface as state to ask for, such as running(), error() and started(), not as
 * exceptions.
 */
#include "DesktopKit.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace desktop {

// Returns -1 alike for a program that did not start, ran past timeoutMs or crashed. Output, stderr
// included, is appended only once the program has finished, so after a timeout *output is
// unchanged.
int run(const QString& program, const QStringList& args, QString* output, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output) *output += QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

// Starts program with args, which write one line to the descriptor named by
// the argument "{fd}"; returns the line (empty when none came) and the pid.
std::string firstLineOf(const char* program, std::vector<std::string> args, pid_t* pid) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // Filled in before the fork, so the child inherits the finished text: with descriptor 6,
    // "--print-address={fd}" becomes "--print-address=6".
    for (std::string& arg : args)
        if (const auto at = arg.find("{fd}"); at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
    *pid = ::fork();
    if (*pid == 0) {
        ::close(fds[0]);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(program, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, so a child that exits without writing, a failed
    // exec included, ends the loop with end of file instead of leaving it waiting.
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    return line;
}

// The guard matters: kill() with 0 or -1 would signal a whole process group or every process it
// may reach. The wait reaps the child, so no zombie stays behind.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// With -displayfd, Xvfb picks a free display number itself and writes it when it is ready for
// clients, so reading the line also waits for the server. Without a number display_ stays -1 and
// running() is false; a missing bus only leaves its address empty.
XServer::XServer() {
    const std::string number = firstLineOf(
        "Xvfb", {"-displayfd", "{fd}", "-screen", "0", "720x1000x24", "-nolisten", "tcp"}, &pid_);
    if (!number.empty()) display_ = std::atoi(number.c_str());
    busAddress_ = QString::fromStdString(firstLineOf(
        "dbus-daemon", {"--session", "--nofork", "--address=unix:tmpdir=/tmp", "--print-address={fd}"}, &busPid_));
}

XServer::~XServer() {
    stop(busPid_);
    stop(pid_);
}

// The first call installs the build; later calls get the same object, a failed installation's
// error included, with no second try.
const Installation& Installation::shared() {
    static Installation installation;
    return installation;
}

Installation::Installation() {
    // Static because the tree is deleted with this object, and the installed program must outlast
    // the constructor.
    static QTemporaryDir folder(QDir::tempPath() + "/velmora-desktop-XXXXXX");
    prefix_ = folder.path();
    QString output;
    if (run("cmake", {"--install", VELMORA_BUILD_DIR, "--prefix", prefix_}, &output) != 0) {
        error_ = "cmake --install failed: " + output;
        return;
    }
    QFile entry(prefix_ + "/share/applications/velmora-oriso.desktop");
    if (!entry.open(QIODevice::ReadOnly)) {
        error_ = "no desktop entry was installed";
        return;
    }
    for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
        if (line.startsWith("Exec=")) exec_ = line.mid(5).trimmed();
    if (exec_.isEmpty()) error_ = "the desktop entry has no Exec line";
}

// An early return leaves window_ at 0 and pid_ at -1, so started() is false and the destructor has
// nothing to stop.
App::App(const XServer& x, const std::map<QString, QString>& env, const QString& shotFolder)
    : display_(x.display()), shotFolder_(shotFolder) {
    const Installation& installed = Installation::shared();
    if (!installed.error().isEmpty() || !x.running()) return;
    QDir(shotFolder_).removeRecursively();  // the shots of this run only
    QDir().mkpath(shotFolder_);
    logPath_ = shotFolder_ + "/app.log";
    // Field codes of the Exec line (%f, %u ...) take nothing here.
    QString command = installed.execLine();
    command.remove(QRegularExpression("%[fFuUdDnNickvm]"));
    // The settings below override the caller's, except the bus address, which is filled in only
    // when the caller gave none.
    std::map<QString, QString> all = env;
    all["DISPLAY"] = display_;
    all["QT_SCALE_FACTOR"] = QString::number(kScale);
    all["QT_QPA_PLATFORM"] = QStringLiteral("xcb");  // a real window, whatever the test runs on
    all["PATH"] = installed.prefix() + "/bin:" + qEnvironmentVariable("PATH");
    if (!all.count("DBUS_SESSION_BUS_ADDRESS") && !x.sessionBus().isEmpty())
        all["DBUS_SESSION_BUS_ADDRESS"] = x.sessionBus();
    pid_ = ::fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : all) ::setenv(name.toUtf8().constData(), value.toUtf8().constData(), 1);
        const QByteArray logFile = logPath_.toUtf8();
        FILE* log = std::freopen(logFile.constData(), "w", stderr);
        if (log) ::dup2(::fileno(stderr), STDOUT_FILENO);
        // exec replaces the shell, so pid_ is the program's own and the signals sent later reach
        // it directly.
        const QByteArray line = command.toUtf8();
        ::execl("/bin/sh", "sh", "-c", ("exec " + line).constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // --sync waits until a matching window shows; the time limit in xdotool() ends a vain search,
    // and its empty output turns into window 0.
    const QString found = xdotool({"search", "--sync", "--onlyvisible", "--name", "Velmora Oriso"}).trimmed();
    window_ = found.split('\n').value(0).toULong();
    if (window_) QThread::msleep(500);  // the first frame painted
}

void App::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling a process number that is already reaped and may be in
    // use again.
    pid_ = -1;
}

App::~App() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 50 waits of 100 ms give the program about five seconds to end by itself before
    // SIGKILL.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        QThread::msleep(100);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

QString App::log() const {
    QFile file(logPath_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString App::xdotool(const QStringList& args) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start("xdotool", args);
    if (!process.waitForFinished(20000)) {  // a search for a window that never came
        process.kill();
        process.waitForFinished(2000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void App::moveTo(double x, double y) {
    // No window manager: the window sits at the screen's origin.
    xdotool({"mousemove", QString::number(qRound(x * kScale)), QString::number(qRound(y * kScale))});
}

void App::click(double x, double y) {
    moveTo(x, y);
    xdotool({"click", "1"});
}

void App::press(double x, double y) {
    moveTo(x, y);
    xdotool({"mousedown", "1"});
}

// The pointer moves while the button is still down, so a point other than the one given to press()
// makes a drag.
void App::release(double x, double y) {
    moveTo(x, y);
    xdotool({"mouseup", "1"});
}

// The whole gesture is one xdotool run, so its timing does not depend on starting a process per
// step. From 400 to 100, the first step goes to point 370, pixel 740.
void App::drag(double x, double fromY, double toY) {
    QStringList args{"mousemove", QString::number(qRound(x * kScale)), QString::number(qRound(fromY * kScale)),
                     "mousedown", "1"};
    for (int step = 1; step <= 10; ++step)
        args << "sleep" << "0.04" << "mousemove" << QString::number(qRound(x * kScale))
             << QString::number(qRound((fromY + (toY - fromY) * step / 10) * kScale));
    args << "sleep" << "0.8" << "mouseup" << "1";
    xdotool(args);
}

void App::key(const QString& name) {
    xdotool({"key", "--window", QString::number(window_), name});
}

QImage App::shot(const QString& name) {
    // A shot taken again and again while waiting keeps one file.
    if (name != lastShot_) ++shots_;
    // Only a change of name advances the number: list, list, detail, list gives 01-list, 02-detail
    // and 03-list.
    lastShot_ = name;
    const QString path = QStringLiteral("%1/%2-%3.png").arg(shotFolder_).arg(shots_, 2, 10, QLatin1Char('0')).arg(name);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start("import", {"-window", "root", "-crop", QStringLiteral("%1x%2+0+0").arg(320 * kScale).arg(480 * kScale),
                             "+repage", path});
    process.waitForFinished(20000);
    return QImage(path);
}

QRect pixels(const QRectF& points) {
    return QRect(qRound(points.x() * kScale), qRound(points.y() * kScale), qRound(points.width() * kScale),
                 qRound(points.height() * kScale));
}

// The three channel differences are added up and must exceed tolerance: at 40, differences of 20,
// 10 and 10 do not count. An empty overlap gives 0, the same as equal pictures.
double differingShare(const QImage& a, const QImage& b, const QRectF& points, int tolerance) {
    const QRect area = pixels(points).intersected(a.rect()).intersected(b.rect());
    if (area.isEmpty()) return 0;
    long differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > tolerance)
                ++differing;
        }
    return double(differing) / (double(area.width()) * area.height());
}

QColor meanColor(const QImage& image, const QRectF& points) {
    const QRect area = pixels(points).intersected(image.rect());
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    // With no pixels inside the image the colour is invalid, and its channels read as 0.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// Only the rows come from area; the columns are xs as given. Adjacent matching rows count once:
// pixel rows 198 and 199 give a single line at 99.
std::vector<double> linesAcross(const QImage& image, const QRectF& area, const std::vector<double>& xs,
                                const std::function<bool(const QColor&)>& isLine) {
    std::vector<double> tops;
    const QRect rows = pixels(area).intersected(image.rect());
    bool inLine = false;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        bool across = !xs.empty();
        for (double x : xs) across = across && isLine(image.pixelColor(pixels(QRectF(x, 0, 1, 1)).x(), y));
        if (across && !inLine) tops.push_back(double(y) / kScale);
        inLine = across;
    }
    return tops;
}

QString readText(const QImage& image, const QRectF& points) {
    QTemporaryDir folder;
    const QString path = folder.filePath("part.png");
    // Dark text on a light ground reads best: light text is turned over.
    QImage part = image.copy(pixels(points)).convertToFormat(QImage::Format_Grayscale8);
    part.setColorSpace(QColorSpace());
    long sum = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) sum += qGray(part.pixel(x, y));
    // The size check also prevents a division by zero for an empty part.
    if (part.width() * part.height() > 0 && sum / (part.width() * part.height()) < 128) part.invertPixels();
    part.scaled(part.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path);
    QString text;
    QProcess process;
    process.start("tesseract", {path, "-", "--psm", "6"});
    process.waitForFinished(30000);
    text = QString::fromUtf8(process.readAllStandardOutput());
    // Line breaks become single spaces, so a phrase wrapped over two lines can still be found
    // whole.
    return text.simplified();
}

}  // namespace desktop
