// Datos: the language rule, and the session fetch against club-server's web
// application (its answer kept whole, encoded in feed addresses, fetched
// once, refused when it is no session or no UTF-8 text, bounded in time).
#include "Datos.h"
#include "NewsViewController.h"

#include "Platform/Net/HttpFetch.h"
#include "Platform/UI/Request.h"
#include "tests/support/ClubServer.h"
#include "tests/support/QtLogWaits.h"
#include "tests/support/StderrCapture.h"
#include "tests/unit/Platform/Net/LocalHttpServer.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <type_traits>

// Checks the one process-wide Datos through its public calls, against a local server started by
// the test that needs it. A fetching test first points VELMORA_WEBAPP_URL at its own server, sets
// the language if the address matters, and only then asks for the session, because the language
// and a successful answer are kept until reset. This compile-time check looks from outside the
// class, so a private constructor passes it as well as a deleted one.
static_assert(!std::is_default_constructible_v<Datos> && !std::is_copy_constructible_v<Datos>,
              "the one Datos comes from sharedDatos only");

namespace {

// Changes the answer of a running server, so one test can see a failure and then a success. A
// failed QCOMPARE here leaves only this helper: the failure is recorded, but the calling test goes
// on.
void switchSession(const testsupport::ClubServer& server, const std::string& mode) {
    platform::FetchRequest request;
    request.url = server.url("/control/webapp?session=" + mode);
    QCOMPARE(platform::fetchUrl(request).statusCode, 200);
}

}  // namespace

// Qt Test runs init and cleanup around every row of a test, not once per table, and fills each
// table from the slot with the same name plus _data.
class DatosTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void languageRule_data();
    void languageRule();
    void theSettingOverridesTheDesktop();
    void theAnswerIsKeptWholeAndEncodedInAddresses();
    void aFailureThenASuccessAndNoMoreRequests();
    void answersThatAreNoSession_data();
    void answersThatAreNoSession();
    void aServerThatNeverAnswersGivesNoneAfterTheTimeOut();
    void anAnswerThatIsNoUtf8GivesNoneAndNoBrokenAddress_data();
    void anAnswerThatIsNoUtf8GivesNoneAndNoBrokenAddress();
};

// Without the reset, the language and session kept by an earlier row would answer for this one.
// The environment variable is not cleared here, so a test that fetches must set it itself.
void DatosTest::init() {
    Datos::sharedDatos().reset();
    QSettings().remove("AppleLanguages");
}

// Runs after a failed row too. A failing check returns from the test at once, so tidying up at the
// end of a test body would be skipped.
void DatosTest::cleanup() {
    Datos::sharedDatos().reset();
    QSettings().remove("AppleLanguages");
}

// The first entry of the setting decides when there is one, otherwise the first desktop language,
// and whatever is not Spanish becomes "en". The two sources are matched differently: "es-ES"
// counts as Spanish from the desktop, but as a setting it gives "en".
void DatosTest::languageRule_data() {
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("desktop");
    QTest::addColumn<QString>("lang");
    QTest::newRow("desktop es") << QStringList{} << QLocale(QLocale::Spanish).uiLanguages() << "es";
    QTest::newRow("desktop es_ES counts by its language")
        << QStringList{} << QLocale(QLocale::Spanish, QLocale::Spain).uiLanguages() << "es";
    QTest::newRow("desktop es-ES spelled out") << QStringList{} << QStringList{"es-ES", "en"} << "es";
    QTest::newRow("desktop en") << QStringList{} << QStringList{"en"} << "en";
    QTest::newRow("desktop en_GB") << QStringList{} << QLocale(QLocale::English, QLocale::UnitedKingdom).uiLanguages()
                                   << "en";
    QTest::newRow("desktop fr") << QStringList{} << QLocale(QLocale::French).uiLanguages() << "en";
    QTest::newRow("desktop fr, then es: only the first counts") << QStringList{} << QStringList{"fr", "es"} << "en";
    QTest::newRow("no languages at all") << QStringList{} << QStringList{} << "en";
    QTest::newRow("setting es") << QStringList{"es"} << QStringList{"fr"} << "es";
    QTest::newRow("setting en") << QStringList{"en", "es"} << QStringList{"es"} << "en";
    QTest::newRow("setting fr") << QStringList{"fr"} << QStringList{"es"} << "en";
    QTest::newRow("setting es-ES is taken exactly") << QStringList{"es-ES"} << QStringList{"es"} << "en";
    QTest::newRow("setting en_GB") << QStringList{"en_GB"} << QStringList{"es"} << "en";
}

void DatosTest::languageRule() {
    QFETCH(QStringList, settings);
    QFETCH(QStringList, desktop);
    QFETCH(QString, lang);
    // Both lists are passed in, so the result does not depend on the machine's own desktop
    // language or stored settings.
    QCOMPARE(Datos::languageFor(settings, desktop), lang);
}

void DatosTest::theSettingOverridesTheDesktop() {
    QSettings().setValue("AppleLanguages", QStringList{"es", "en"});
    QCOMPARE(Datos::sharedDatos().lang(), QStringLiteral("es"));
    // There is no reset between the two settings, so the second one, which would give "en" in a
    // fresh process, must change nothing.
    QSettings().setValue("AppleLanguages", QStringList{"fr"});
    QCOMPARE(Datos::sharedDatos().lang(), QStringLiteral("es"));  // chosen once per process
}

void DatosTest::theAnswerIsKeptWholeAndEncodedInAddresses() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server.url("/webapp/")));
    QSettings().setValue("AppleLanguages", QStringList{"es"});
    Datos& datos = Datos::sharedDatos();
    QCOMPARE(datos.urlBase(), QString::fromStdString(server.url("/webapp/")));
    const std::optional<QString> id = datos.idSession();
    QVERIFY(id);
    QVERIFY2(id->endsWith('\n'), "the trailing line feed is part of the answer");
    // 24 characters and the line feed. Trimming the answer would give 24 and fail here.
    QCOMPARE(id->size(), 25);
    // The language is part of the session request, so the setting has to be stored before the
    // first idSession call.
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/AppGetSession?lang=es HTTP"));
    const QString value = Datos::queryValue(id);
    QVERIFY(value.endsWith("%0A"));
    QVERIFY(!value.contains('\n') && !value.contains('&') && !value.contains('#'));
    // Decoding must give back the very same text, line feed included. The encoded value is plain
    // ASCII, so toLatin1 loses nothing.
    QCOMPARE(QUrl::fromPercentEncoding(value.toLatin1()), *id);
    // An answer with address characters cannot change the address it goes into.
    QCOMPARE(Datos::queryValue(QString("a&week=1#x y")), QStringLiteral("a%26week%3D1%23x%20y"));
    // With no session the address still gets a value, this literal text, rather than an empty one.
    QCOMPARE(Datos::queryValue(std::nullopt), QStringLiteral("(null)"));
}

void DatosTest::aFailureThenASuccessAndNoMoreRequests() {
    testsupport::ClubServer server({"--webapp-session", "500"});
    QVERIFY(server.port());
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server.url("/webapp/")));
    Datos& datos = Datos::sharedDatos();
    QVERIFY(!datos.idSession());  // an error page is not a session
    switchSession(server, "ok");
    const std::optional<QString> id = datos.idSession();
    QVERIFY(id && !id->isEmpty());
    // One request for the refused answer and one for the good one: a failure is not remembered, so
    // the next call asks again.
    QCOMPARE(server.countLog("AppGetSession"), size_t(2));
    QCOMPARE(datos.idSession(), id);
    QCOMPARE(datos.idSession(), id);
    QCOMPARE(server.countLog("AppGetSession"), size_t(2));  // kept: no more requests
}

void DatosTest::answersThatAreNoSession_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("gives");
    QTest::newRow("500") << "500" << false;
    QTest::newRow("1 MiB long") << "huge" << false;
    // An empty body is still a session: the optional holds a value, which differs from having
    // none.
    QTest::newRow("empty, but 200") << "empty" << true;
}

void DatosTest::answersThatAreNoSession() {
    QFETCH(QString, mode);
    QFETCH(bool, gives);
    testsupport::ClubServer server({"--webapp-session", mode.toStdString()});
    QVERIFY(server.port());
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server.url("/webapp/")));
    QCOMPARE(Datos::sharedDatos().idSession().has_value(), gives);
}

void DatosTest::aServerThatNeverAnswersGivesNoneAfterTheTimeOut() {
    testsupport::ClubServer server({"--webapp-session", "never"});
    QVERIFY(server.port());
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server.url("/webapp/")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Datos::sharedDatos().idSession());
    // The lower bound shows that the call really waited, since a refused connection would also
    // give none, but at once. The upper bound catches a wait that goes on too long.
    QVERIFY2(clock.elapsed() >= 9000 && clock.elapsed() < 13000, qPrintable(QString::number(clock.elapsed())));
}

// Some literals are split because a hex escape takes every hex digit that follows: "\x80C3D4"
// would be read as one oversized escape. The surrogate row encodes U+D800 and the row after it
// U+110000, one past the last code point.
void DatosTest::anAnswerThatIsNoUtf8GivesNoneAndNoBrokenAddress_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("sessionInAddress");  // "(null)": the address carries no identifier
    QTest::newRow("Latin-1 text") << QByteArray("caf\xe9-2F4A\n") << "(null)";
    QTest::newRow("a lone continuation byte") << QByteArray("A1B2\x80" "C3D4\n") << "(null)";
    QTest::newRow("an overlong slash") << QByteArray("A1B2\xc0\xaf" "C3D4\n") << "(null)";
    QTest::newRow("an encoded surrogate") << QByteArray("A1B2\xed\xa0\x80" "C3D4\n") << "(null)";
    QTest::newRow("beyond U+10FFFF") << QByteArray("A1B2\xf4\x90\x80\x80" "C3D4\n") << "(null)";
    QTest::newRow("cut inside a character") << QByteArray("A1B2C3D4\xe2\x82") << "(null)";
    // Each byte beyond ASCII is encoded by itself, so the three bytes of the euro sign become
    // %E2%82%AC, while letters and the hyphen stay as they are.
    QTest::newRow("valid UTF-8 beyond ASCII, for contrast")
        << QByteArray("se\xc3\xb1" "al-\xe2\x82\xac\n") << "se%C3%B1al-%E2%82%AC%0A";
}

void DatosTest::anAnswerThatIsNoUtf8GivesNoneAndNoBrokenAddress() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, sessionInAddress);
    // The session answers these bytes as a 200 text answer; a feed, 404.
    testsupport::LocalHttpServer server([&](testsupport::LocalHttpServer::Connection& c) {
        const std::string head = c.readRequestHead();
        // rfind with position 0 matches only at the start of the head, so this is a prefix test.
        if (head.rfind("GET /webapp/AppGetSession?", 0) == 0)
            c.sendResponse("HTTP/1.1 200 OK", "Content-Type: text/plain\r\nConnection: close\r\n", answer.toStdString());
        else if (!head.empty())
            c.sendResponse("HTTP/1.1 404 Not Found", "Connection: close\r\n", "");
    });
    const QString base = QString::fromStdString(server.url("/webapp/"));
    qputenv("VELMORA_WEBAPP_URL", base.toUtf8());
    QSettings().setValue("AppleLanguages", QStringList{"en"});
    const bool valid = sessionInAddress != "(null)";

    // The news list formats its feed address with what the session gave.
    testsupport::StderrCapture log;
    auto list = std::make_unique<NewsViewController>();
    // Loading the view builds the feed request and so asks for the session. The capture has to
    // exist by now to catch the message.
    list->loadViewIfNeeded();
    const QString logged = QString::fromUtf8(log.text());
    QVERIFY(list->feedRequest());
    QCOMPARE(list->feedRequest()->urlPath(), base + "AppPLISTnews?jsessionid=" + sessionInAddress);
    // For broken bytes this call is itself the second session request counted below; for a valid
    // answer it is served from what was kept. The request heads must therefore be read after it.
    QCOMPARE(Datos::sharedDatos().idSession().has_value(), valid);
    QVERIFY2(valid || logged.contains("no session from " + base + "AppGetSession?lang=en: the answer is not UTF-8 text"),
             qPrintable(logged));
    // Nothing was kept of broken bytes: the next use asks again.
    const std::vector<std::string> heads = server.requestHeads();
    const auto sessions = std::count_if(heads.begin(), heads.end(), [](const std::string& head) {
        return head.rfind("GET /webapp/AppGetSession?", 0) == 0;
    });
    QCOMPARE(sessions, valid ? 1 : 2);
    list.reset();
}

// The test class is declared in this source file, so its moc output has to be included here for
// the slots to be found.
QTEST_MAIN(DatosTest)
#include "Datos_qtest.moc"
