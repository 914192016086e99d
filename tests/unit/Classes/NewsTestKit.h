#pragma once
// What the news tests share: club-server's demo news as the tests read it,
// the process state each test starts from, the rows as the list shows them,
// and the checks of club-server's request log (the User-Agent, the encoded
// session identifier).

#include "Datos.h"
#include "NewsCell.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/TableView.h"
#include "tests/support/ClubServer.h"
#include "tests/support/WebAppUserAgent.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <string>

namespace newstest {

// The folder of club-server's demo data files.
inline QString demoFolder() {
    return QFileInfo(QFINDTESTDATA("../../../tools/club-server/demo/news-en.plist")).absolutePath();
}

inline QByteArray demoBytes(const QString& lang) {
    QFile file(demoFolder() + "/news-" + lang + ".plist");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The demo items as the server sends them, "@BASE@" filled in with base.
inline QVariantList demoNews(const QString& lang, const QString& base) {
    QByteArray bytes = demoBytes(lang);
    bytes.replace("@BASE@", base.toUtf8());
    const auto feed = ui::dictionaryWithContentsOfData(bytes);
    return feed ? ui::arrayValue(*feed, "noticias").value_or(QVariantList()) : QVariantList();
}

inline QString text(const QVariant& item, const char* key) {
    return ui::stringValue(item.toMap(), QLatin1String(key)).value_or(QString());
}

inline QString webappBase(const testsupport::ClubServer& server) {
    return QString::fromStdString(server.url("/webapp/"));
}

// A new process's state: no language chosen, no session, the pictures'
// memory empty, the disk cache in folder, the web application at server's.
inline void startAfresh(const QString& cacheFolder, const QString& lang,
                        const testsupport::ClubServer* server = nullptr) {
    Datos::sharedDatos().reset();
    QSettings().setValue("AppleLanguages", QStringList{lang});
    ui::DiskCache::shared().setCacheDirectory(cacheFolder);
    ui::ImageCache::shared().removeAll();
    if (server) qputenv("VELMORA_WEBAPP_URL", webappBase(*server).toUtf8());
}

inline NewsCell* cellAt(ui::TableView* table, int row) {
    return static_cast<NewsCell*>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
}

// The titles of the rows in view, in order.
inline QStringList titlesInView(ui::TableView* table) {
    QStringList titles;
    for (const ui::IndexPath& path : table->indexPathsForVisibleRows())
        if (NewsCell* cell = cellAt(table, path.row))
            titles << (cell->dictionaryNews() ? text(*cell->dictionaryNews(), "tituloNoticia") : QString());
    return titles;
}

// Where a row lies in the table's viewport.
inline QPoint centreOfRow(ui::TableView* table, int row) {
    const QRectF rect = table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    return rect.translated(0, -table->contentOffset().y()).center().toPoint();
}

inline bool isHouseRed(QColor c) {
    return c.red() > 90 && c.green() < 60 && c.blue() < 60 && c.red() > 2 * c.green();
}

inline int countPixels(const QImage& image, const QRect& area, bool (*test)(QColor)) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(image.pixelColor(x, y))) ++count;
    return count;
}

inline bool isNotBlack(QColor c) {
    return c.red() + c.green() + c.blue() > 60;
}

// --- club-server's log

inline QStringList logLines(const testsupport::ClubServer& server) {
    QStringList lines;
    for (const std::string& line : server.logLines()) lines << QString::fromStdString(line);
    return lines;
}

inline int countLines(const QStringList& lines, const QString& part) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); }));
}

// The requests of the news feed, as their request lines.
inline QStringList feedRequests(const testsupport::ClubServer& server) {
    return logLines(server).filter("request: GET /webapp/AppPLISTnews");
}

// Empty when every request of the web application but the session's carried
// exactly the User-Agent the web application expects and the session's
// carried none; else what is wrong. The session is fetched alone
// (synchronously, before any feed), so the header lines after its request
// line are its own.
inline QString userAgentProblems(const testsupport::ClubServer& server) {
    const QStringList lines = logLines(server);
    const QString agent = QString::fromStdString(testsupport::kWebAppUserAgentLogLine);
    int sessions = 0, others = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("request: ")) continue;
        if (!lines[i].contains("/webapp/")) continue;
        if (!lines[i].contains("/webapp/AppGetSession")) {
            ++others;
            continue;
        }
        ++sessions;
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith("request: "); ++j)
            if (lines[j].contains("user-agent", Qt::CaseInsensitive))
                return "the session request carries " + lines[j];
    }
    const int agents = countLines(lines, agent);
    const int anyAgents = int(std::count_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith("header: ") && l.contains("user-agent", Qt::CaseInsensitive);
    }));
    if (sessions == 0) return "no session request";
    if (others == 0) return "no feed or picture request";
    if (agents != others || anyAgents != others)
        return QStringLiteral("%1 requests of feeds and pictures, %2 with the User-Agent, %3 User-Agent lines in all")
            .arg(others)
            .arg(agents)
            .arg(anyAgents);
    return {};
}

// A news feed request line with the session identifier (24 hex digits and
// the answer's line feed) encoded as a query value.
inline bool carriesTheEncodedSession(const QString& requestLine) {
    static const QRegularExpression form(
        QStringLiteral("^request: GET /webapp/AppPLISTnews\\?jsessionid=[0-9A-F]{24}%0A HTTP/1\\.1$"));
    return form.match(requestLine).hasMatch();
}

}  // namespace newstest
