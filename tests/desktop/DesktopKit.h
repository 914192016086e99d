#pragma once
// Drives the installed club guide the way a person would: in a private X
// server, launched by its desktop entry's Exec line, looked at through
// screenshots and touched through synthetic mouse and key events (xdotool).
// Nothing here reaches inside the program: what a test checks, a person
// could see or a server could log.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace desktop {

// The window's scale: a 320x480-point window is 640x960 pixels.
constexpr int kScale = 2;

// A private desktop session: an Xvfb server on a display number of its own
// and a D-Bus session bus beside it, as a desktop session has. (Without a
// bus of its own, Qt's accessibility bridge looks for one at start-up and
// may wait on whatever it finds.)
class XServer {
public:
    XServer();
    ~XServer();
    bool running() const { return pid_ > 0 && display_ >= 0; }
    QString display() const { return QStringLiteral(":%1").arg(display_); }
    // The session bus's address; empty when dbus-daemon is not installed.
    QString sessionBus() const { return busAddress_; }

private:
    pid_t pid_ = -1;
    int display_ = -1;
    pid_t busPid_ = -1;
    QString busAddress_;
};

// The build installed into a temporary prefix, once per test program.
class Installation {
public:
    static const Installation& shared();
    QString prefix() const { return prefix_; }
    // The Exec line of share/applications/velmora-oriso.desktop.
    QString execLine() const { return exec_; }
    QString error() const { return error_; }

private:
    Installation();
    QString prefix_;
    QString exec_;
    QString error_;
};

// One run of the installed program on a display.
class App {
public:
    // env: extra environment (VELMORA_STREAM_URL, VELMORA_WEBAPP_URL, ...).
    App(const XServer& x, const std::map<QString, QString>& env, const QString& shotFolder);
    ~App();
    bool started() const { return window_ != 0; }
    // Ends the program at once (SIGKILL), as a crash or a power cut would.
    void kill();
    QString log() const;  // what the program wrote to stderr and stdout

    // Points of the 320x480 window, scaled to pixels for xdotool.
    void click(double x, double y);
    void press(double x, double y);
    void release(double x, double y);
    // Drags from (x, fromY) to (x, toY) slowly, as a finger that then holds
    // still before it lifts, so that the content follows and does not flick on.
    void drag(double x, double fromY, double toY);
    void key(const QString& name);

    // A screenshot of the window, also saved as NN-name.png in the folder.
    QImage shot(const QString& name);
    QString shotFolder() const { return shotFolder_; }

private:
    QString xdotool(const QStringList& args) const;
    void moveTo(double x, double y);

    QString display_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    QString logPath_;
    QString shotFolder_;
    int shots_ = 0;
    QString lastShot_;
};

// Pictures, in points of the window (scaled inside).
QRect pixels(const QRectF& points);
// The share of pixels in rect whose colours differ by more than tolerance.
double differingShare(const QImage& a, const QImage& b, const QRectF& points, int tolerance = 40);
// The text tesseract reads in rect (upscaled first), simplified.
QString readText(const QImage& image, const QRectF& points);
// The average colour of rect.
QColor meanColor(const QImage& image, const QRectF& points);
// The lines across area (a table's separators, a header's band): the top of
// each run of pixel rows in which the pixel at every one of xs (points) is
// of the line's colour, in points from the top of the window.
std::vector<double> linesAcross(const QImage& image, const QRectF& area, const std::vector<double>& xs,
                                const std::function<bool(const QColor&)>& isLine);

// Runs a command, returns its exit status; output appended to *output.
int run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000);

}  // namespace desktop
