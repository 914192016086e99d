#pragma once
// The application's one access to the club's web application: its base
// address, the language content is asked in ("es" or "en", chosen once per
// process) and the web session identifier every feed address carries
// (fetched once, synchronously, and fetched again on the next use after a
// failure). Main thread only.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class Datos {
public:
    // The one Datos of the process, made on first use and never destroyed.
    static Datos& sharedDatos();
    Datos(const Datos&) = delete;
    Datos& operator=(const Datos&) = delete;

    // The web application's base address, ending in "/webapp/".
    QString urlBase() const;

    // "es" when the first of the user's preferred languages is Spanish, else
    // "en". The preferred languages are the settings value "AppleLanguages"
    // when there is one (its first entry taken exactly), else the desktop's
    // (QLocale::uiLanguages(), which follows LANGUAGE and LANG), whose first
    // entry counts by its language alone: the desktop names a region with
    // every language ("es-ES"), where the handheld's list held the language
    // alone.
    QString lang();

    // The session identifier: the whole body of a 200 answer to
    // "AppGetSession?lang=", exactly as received (a trailing line feed
    // included). None when the fetch fails (no answer within the time-out,
    // another status, bytes that are not UTF-8, a body too long to be an
    // identifier); then the next call fetches again. Blocks the calling
    // thread for at most the time-out.
    std::optional<QString> idSession();

    // The identifier as a query value of a feed address: percent-encoded, so
    // that what the server answers cannot change the address; "(null)" when
    // there is none, as the address is formatted and sent all the same.
    static QString queryValue(const std::optional<QString>& identifier);

    static constexpr double kSessionTimeoutSeconds = 10.0;
    static constexpr int kMaxSessionBytes = 4096;

    // The rule itself: the first entry of the settings' list, taken exactly,
    // else the first of the desktop's languages by its language part; "es"
    // or "en" when that is what it is, "en" for anything else.
    static QString languageFor(const QStringList& settingsLanguages, const QStringList& desktopLanguages);

    // When the main thread was blocked in session fetches (milliseconds of
    // std::chrono::steady_clock, begin and end):
    // figures of the main thread's lateness leave these out.
    const std::vector<std::pair<qint64, qint64>>& sessionFetchSpans() const { return fetchSpans_; }

    // Back to the state of a new process (no language, no identifier).
    void reset();

private:
    Datos() = default;

    std::optional<QString> idSession_;
    std::optional<QString> lang_;
    std::vector<std::pair<qint64, qint64>> fetchSpans_;
};
