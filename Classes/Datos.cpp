/*
 * Supplies the parts of a feed address: the base, the language and the session identifier.
 * Language and identifier are worked out on first use and then kept in optionals; idSession asks
 * lang for its own query, so fetching the identifier also settles the language. Every failed fetch
 * leaves the optional empty, so the next call blocks again. A reset empties both optionals but
 * keeps the recorded fetch spans.
 */
#include "Datos.h"

#include "BuildSettings.h"

#include "Platform/Log.h"
#include "Platform/Net/HttpFetch.h"

#include <QLocale>
#include <QSettings>
#include <QStringConverter>
#include <QUrl>

#include <chrono>

namespace {
qint64 steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Datos& Datos::sharedDatos() {
    static Datos* shared = new Datos;  // kept for the life of the process
    return *shared;
}

QString Datos::urlBase() const {
    return BuildSettings::webApplicationBase();
}

// The two lists are cut differently: "es-ES" from the settings matches neither language and gives
// "en", while "es-ES" or "es_ES" from the desktop is cut to "es".
QString Datos::languageFor(const QStringList& settingsLanguages, const QStringList& desktopLanguages) {
    QString first;
    if (!settingsLanguages.isEmpty())
        first = settingsLanguages.first();
    else if (!desktopLanguages.isEmpty())
        first = desktopLanguages.first().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return first == QLatin1String("es") || first == QLatin1String("en") ? first : QStringLiteral("en");
}

QString Datos::lang() {
    if (!lang_)
        lang_ = languageFor(QSettings().value(QStringLiteral("AppleLanguages")).toStringList(),
                            QLocale::system().uiLanguages());
    return *lang_;
}

std::optional<QString> Datos::idSession() {
    if (idSession_) return idSession_;
    const QString address = QStringLiteral("%1AppGetSession?lang=%2").arg(urlBase(), lang());
    platform::FetchRequest request;
    request.url = address.toStdString();
    request.timeoutSeconds = kSessionTimeoutSeconds;
    request.maxBodyBytes = kMaxSessionBytes;
    const qint64 begin = steadyMilliseconds();
    const platform::FetchResult answer = platform::fetchUrl(request);
    // Recorded before the answer is examined, so a failed fetch counts as blocked time too.
    fetchSpans_.emplace_back(begin, steadyMilliseconds());
    if (answer.error || !answer.body) {
        platform::logLine("app", "no session from %s: %s", qPrintable(address), answer.errorText.c_str());
        return std::nullopt;
    }
    if (answer.statusCode != 200) {
        platform::logLine("app", "no session from %s: status %d", qPrintable(address), answer.statusCode);
        return std::nullopt;
    }
    // Stateless makes a character cut off at the end of the body an error instead of input still
    // awaited.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(QByteArray::fromStdString(*answer.body));
    if (decode.hasError()) {
        platform::logLine("app", "no session from %s: the answer is not UTF-8 text", qPrintable(address));
        return std::nullopt;
    }
    idSession_ = text;
    return idSession_;
}

QString Datos::queryValue(const std::optional<QString>& identifier) {
    if (!identifier) return QStringLiteral("(null)");
    // A trailing line feed becomes %0A and an "&" becomes %26, so neither can end the value early.
    return QString::fromLatin1(QUrl::toPercentEncoding(*identifier));
}

void Datos::reset() {
    idSession_.reset();
    lang_.reset();
}
