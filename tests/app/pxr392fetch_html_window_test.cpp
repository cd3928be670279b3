// The window driven headless: clicks, focus moves, keys, texts and
// geometry, against a scripted peer and nginx on loopback.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "fixed_port_peer.h"
#include "nginx_server.h"
#include "pxr392fetch_html_u1.h"
#include "pxnet/blocksock.h"
#include "pxnet/tls_library.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

using namespace pxtest::step;

namespace {

const QString cStatusAtStart = "----";
const QString cSuccess = "Success";
const QString cFailed = "Fetch failed";

std::string Response(const std::string& StatusLine, const std::string& Body) {
  return StatusLine + "\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// One connection that reads the request and answers with Bytes.
pxtest::PeerScript Answer(const std::string& Bytes) {
  return {RecvUntil("\r\n\r\n"), Send(Bytes), Close()};
}

pxtest::PeerScript AnswerOk(const std::string& Body) {
  return Answer(Response("HTTP/1.0 200 OK", Body));
}

// A click delivered through the window, as the platform delivers a real
// one: the press first moves the focus to the clicked control (reason
// MouseFocusReason), then the control sees press and release.
void ClickThroughWindow(QWidget* Control) {
  QWidget* Window = Control->window();
  QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    Control->mapTo(Window, Control->rect().center()));
}

// Records the cursor shown while the text box is being filled.
class CursorWhileFilling {
 public:
  explicit CursorWhileFilling(QPlainTextEdit* Box) {
    QObject::connect(Box, &QPlainTextEdit::textChanged, Box, [this] {
      const QCursor* Override = QGuiApplication::overrideCursor();
      FShape = Override ? Override->shape() : Qt::ArrowCursor;
    });
  }
  std::optional<Qt::CursorShape> Shape() const { return FShape; }

 private:
  std::optional<Qt::CursorShape> FShape;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Tpxr392fetch_html_f1> FWindow;
  Tpxr392fetch_html_f1& W() { return *FWindow; }

  // Puts an address into the edit box and gives it the focus by a click,
  // which moves the focus away from the text box (no fetch: only leaving
  // the edit box fetches).
  void FocusEditWith(const std::string& Url) {
    W().eURL->setText(QString::fromStdString(Url));
    ClickThroughWindow(W().eURL);
    QVERIFY(W().eURL->hasFocus());
  }

 private slots:
  void initTestCase() { pxnet::EnsureNetModules(); }

  void init() {
    FWindow = std::make_unique<Tpxr392fetch_html_f1>();
    W().show();
    W().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&W()));
  }

  void cleanup() { FWindow.reset(); }

  void startsWithDesignTextsAndFocusInTextBox() {
    QCOMPARE(pxr392fetch_html_f1, &W());
    QCOMPARE(W().windowTitle(), QString("PXR392- Simple HTML fetch. Vers: 17 Jul 2022, 19:00"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString(""));
    QCOMPARE(W().laErrorReport->text(), cStatusAtStart);
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("meDisplayPage"));
    QCOMPARE(W().eURL->text(), QString("example.com"));
    QCOMPARE(W().buFetch->text(), QString("Fetch page"));
    QCOMPARE(W().buQuit->text(), QString("Quit"));
    QCOMPARE(W().laTxtErrorReport->text(), QString("Fetch successful?"));
    QCOMPARE(W().laTxtNoHTTPS->text(), QString("N.B. This cannot fetch an HTTPS page"));
    QCOMPARE(W().laTxtNoHTTPS2->text(), QString("... but it should be possible."));
    QVERIFY(W().laTxtNoHTTPS3->text().startsWith("See https://"));
    QCOMPARE(W().pos(), QPoint(171, 66));
    QCOMPARE(W().size(), QSize(675, 479));
    QVERIFY(W().meDisplayPage->hasFocus());
    QVERIFY(W().buQuit->isCheckable());
    QCOMPARE(W().meDisplayPage->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(!W().meDisplayPage->horizontalScrollBar()->isVisible());
    QVERIFY(!W().meDisplayPage->verticalScrollBar()->isVisible());
  }

  void tabCyclesThroughTheFourControls() {
    const std::vector<QWidget*> Order = {W().meDisplayPage, W().buQuit, W().buFetch, W().eURL,
                                         W().meDisplayPage};
    W().eURL->setText("http://127.0.0.1:1/");  // leaving it must not reach the network
    for (size_t I = 1; I < Order.size(); ++I) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), Order[I]);
    }
  }

  void fetchShowsBodyAndSuccess_data() {
    QTest::addColumn<QByteArray>("Reply");
    QTest::addColumn<QString>("Shown");
    QTest::newRow("page") << QByteArray::fromStdString(
                                 Response("HTTP/1.0 200 OK", "<html>\r\n<p>hi</p>\r\n</html>\r\n"))
                          << QString("<html>\n<p>hi</p>\n</html>");
    QTest::newRow("error status shows its page")
        << QByteArray::fromStdString(Response("HTTP/1.0 404 Not Found", "<h1>Not here</h1>"))
        << QString("<h1>Not here</h1>");
    QTest::newRow("each line end a break, bad bytes replaced")
        << QByteArray::fromStdString(
               Response("HTTP/1.0 200 OK", "caf\xC3\xA9\r\nbad \xFF byte\rthird\nlast"))
        << QString::fromUtf8("café\nbad \uFFFD byte\nthird\nlast");
    QTest::newRow("empty body empties the box")
        << QByteArray::fromStdString(Response("HTTP/1.0 200 OK", "")) << QString("");
  }

  void fetchShowsBodyAndSuccess() {
    QFETCH(QByteArray, Reply);
    QFETCH(QString, Shown);
    pxtest::ScriptedPeer Peer({Answer(Reply.toStdString())});
    W().eURL->setText(QString::fromStdString(Peer.Url("/page")));
    CursorWhileFilling Cursor(W().meDisplayPage);

    ClickThroughWindow(W().buFetch);

    QCOMPARE(Peer.Accepts(), 1);
    QVERIFY(QByteArray::fromStdString(Peer.Received(0)).startsWith("GET /page HTTP/1.0\r\n"));
    QCOMPARE(W().laErrorReport->text(), cSuccess);
    QCOMPARE(W().sTmp, std::string("Success"));
    QCOMPARE(W().meDisplayPage->toPlainText(), Shown);
    QCOMPARE(Cursor.Shape(), std::optional(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // Pages from a real server: a large one arrives whole (and brings the
  // scroll bars), a missing one shows the server's error page.
  void fetchFromNginx() {
    if (const std::string Why = pxtest::NginxServer::Unavailable(); !Why.empty())
      QSKIP(Why.c_str());
    std::string Large;
    for (int Line = 0; Large.size() < 10 * 1024 * 1024; ++Line)
      Large += "<p>line " + std::to_string(Line) + " " + std::string(300, 'x') + "</p>\n";
    pxtest::NginxServer Nginx;
    Nginx.AddFile("large.html", Large);
    QVERIFY2(Nginx.Start(), Nginx.Error().c_str());

    W().eURL->setText(QString::fromStdString(Nginx.Url("/large.html")));
    ClickThroughWindow(W().buFetch);
    QCOMPARE(W().laErrorReport->text(), cSuccess);
    QCOMPARE(W().meDisplayPage->toPlainText().toStdString() + "\n", Large);
    QVERIFY(W().meDisplayPage->horizontalScrollBar()->isVisible());
    QVERIFY(W().meDisplayPage->verticalScrollBar()->isVisible());

    W().eURL->setText(QString::fromStdString(Nginx.Url("/missing.html")));
    ClickThroughWindow(W().buFetch);
    QCOMPARE(W().laErrorReport->text(), cSuccess);
    QVERIFY(W().meDisplayPage->toPlainText().contains("404 Not Found"));
  }

  // An https page from a loopback TLS server whose CA the platform trusts
  // (SSL_CERT_FILE, which OpenSSL's default verify paths read).
  void fetchHttpsPage() {
    if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty())
      QSKIP(Why.c_str());
    if (!pxnet::IsSSLloaded()) QSKIP("the OpenSSL libraries cannot be loaded here");
    const pxtest::TlsMaterial& Tls = pxtest::TestTls();
    pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
    Server.AddFile("secure.html", "<html>\r\n<p>secure</p>\r\n</html>\r\n");
    QVERIFY2(Server.Start(), Server.Error().c_str());

    W().eURL->setText(QString::fromStdString(Server.Url("localhost", "/secure.html")));
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(Tls.CaFile()));
    ClickThroughWindow(W().buFetch);
    qunsetenv("SSL_CERT_FILE");

    QCOMPARE(W().laErrorReport->text(), cSuccess);
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("<html>\n<p>secure</p>\n</html>"));
  }

  void failedFetchKeepsThePreviousPage() {
    pxtest::ScriptedPeer Peer({AnswerOk("kept page")}, {false, pxtest::ScriptedPeer::AfterLast::Refuse});
    W().eURL->setText(QString::fromStdString(Peer.Url("/")));
    ClickThroughWindow(W().buFetch);
    QCOMPARE(W().laErrorReport->text(), cSuccess);

    ClickThroughWindow(W().buFetch);  // the peer now refuses connections

    QCOMPARE(W().laErrorReport->text(), cFailed);
    QCOMPARE(W().sTmp, std::string("Fetch failed"));
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("kept page"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void failedFirstFetchKeepsTheStartText() {
    pxtest::ScriptedPeer Peer({{Close()}});  // accepts, then closes without answering
    W().eURL->setText(QString::fromStdString(Peer.Url("/")));
    ClickThroughWindow(W().buFetch);
    QCOMPARE(W().laErrorReport->text(), cFailed);
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("meDisplayPage"));
  }

  void leavingEditWithTabFetchesOnce_data() {
    QTest::addColumn<Qt::KeyboardModifier>("Modifier");
    QTest::newRow("Tab") << Qt::NoModifier;
    QTest::newRow("Shift+Tab") << Qt::ShiftModifier;
  }

  void leavingEditWithTabFetchesOnce() {
    QFETCH(Qt::KeyboardModifier, Modifier);
    pxtest::ScriptedPeer Peer({AnswerOk("left by tab")});
    FocusEditWith(Peer.Url("/"));
    QCOMPARE(Peer.Accepts(), 0);

    QTest::keyClick(W().eURL, Qt::Key_Tab, Modifier);

    QVERIFY(!W().eURL->hasFocus());
    QCOMPARE(Peer.Accepts(), 1);
    QCOMPARE(W().laErrorReport->text(), cSuccess);
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("left by tab"));
  }

  // Leaving the edit box fetches, then the click fetches again: the
  // status shows the outcome of the second fetch, the box the first page.
  void clickOnFetchWhileEditHasFocusFetchesTwice() {
    pxtest::ScriptedPeer Peer({AnswerOk("first page"), {RecvUntil("\r\n\r\n"), Close()}});
    FocusEditWith(Peer.Url("/"));

    ClickThroughWindow(W().buFetch);

    QCOMPARE(Peer.Accepts(), 2);
    QVERIFY(QByteArray::fromStdString(Peer.Received(1)).startsWith("GET / HTTP/1.0\r\n"));
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("first page"));
    QCOMPARE(W().laErrorReport->text(), cFailed);
  }

  // Keys that do not move the focus, and the whole window losing
  // activation, do not fetch.
  void leavingWithoutMovingFocusInsideFetchesNothing_data() {
    QTest::addColumn<int>("Key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("another window activated") << 0;
  }

  void leavingWithoutMovingFocusInsideFetchesNothing() {
    QFETCH(int, Key);
    pxtest::ScriptedPeer Peer({AnswerOk("must not be fetched")});
    FocusEditWith(Peer.Url("/"));

    QWidget Other;
    if (Key != 0) {
      QTest::keyClick(W().eURL, Qt::Key(Key));
    } else {
      Other.show();
      Other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&Other));
      QVERIFY(!W().eURL->hasFocus());
    }

    QCOMPARE(Peer.Accepts(), 0);
    QCOMPARE(W().laErrorReport->text(), cStatusAtStart);
    QCOMPARE(W().meDisplayPage->toPlainText(), QString("meDisplayPage"));
  }

  // Runs inside the application's message loop, which closing the window
  // must end, as it ends the program.
  void quitWhileEditHasFocusFetchesThenEndsTheProgram() {
    pxtest::ScriptedPeer Peer({AnswerOk("fetched on the way out")});
    FocusEditWith(Peer.Url("/"));
    bool EndedByGuard = false;
    QTimer::singleShot(0, W().buQuit, [this] { ClickThroughWindow(W().buQuit); });
    QTimer::singleShot(10000, qApp, [&EndedByGuard] {
      EndedByGuard = true;
      QCoreApplication::exit(1);
    });

    const int ExitCode = QApplication::exec();

    QVERIFY(!EndedByGuard);
    QCOMPARE(ExitCode, 0);
    QVERIFY(!W().isVisible());
    QCOMPARE(Peer.Accepts(), 1);
    QCOMPARE(W().laErrorReport->text(), cSuccess);
  }

  void quitToggledByKeyboardCloses() {
    W().buQuit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(W().buQuit, Qt::Key_Space);
    QVERIFY(W().buQuit->isChecked());
    QVERIFY(!W().isVisible());
  }

  void controlsFollowTheWindowSize_data() {
    QTest::addColumn<QSize>("Client");
    QTest::addColumn<QList<QRect>>("Expected");  // buFetch, buQuit, eURL, meDisplayPage
    QTest::newRow("as designed") << QSize(675, 479)
                                 << QList<QRect>{{8, 8, 75, 25}, {626, 8, 45, 25},
                                                 {8, 36, 663, 23}, {4, 152, 667, 323}};
    QTest::newRow("enlarged") << QSize(900, 700)
                              << QList<QRect>{{8, 8, 75, 25}, {851, 8, 45, 25},
                                              {8, 36, 888, 23}, {4, 152, 892, 544}};
  }

  void controlsFollowTheWindowSize() {
    QFETCH(QSize, Client);
    QFETCH(QList<QRect>, Expected);
    W().resize(Client);
    QTRY_COMPARE_WITH_TIMEOUT(W().size(), Client, 5000);
    const QList<QRect> Actual{W().buFetch->geometry(), W().buQuit->geometry(),
                              W().eURL->geometry(), W().meDisplayPage->geometry()};
    QCOMPARE(Actual, Expected);

    // Labels stay where designed, at least as wide as designed and wide
    // enough for their text in the platform's font; the status keeps 3
    // pixels after "Fetch successful?".
    const struct {
      QLabel* Label;
      QRect Designed;
    } Labels[] = {{W().laTxtNoHTTPS, {8, 61, 198, 15}},    {W().laTxtNoHTTPS2, {44, 78, 144, 15}},
                  {W().laTxtNoHTTPS3, {8, 95, 312, 15}},   {W().laTxtErrorReport, {8, 128, 91, 15}},
                  {W().laErrorReport, {102, 128, 69, 15}}};
    for (const auto& [Label, Designed] : Labels) {
      const QRect Got = Label->geometry();
      QVERIFY2(Got.y() == Designed.y() && Got.height() == Designed.height() &&
                   Got.width() >= std::max(Designed.width(), Label->sizeHint().width()),
               qPrintable(Label->objectName()));
      if (Label != W().laErrorReport) QCOMPARE(Got.x(), Designed.x());
    }
    QCOMPARE(W().laErrorReport->x(), W().laTxtErrorReport->geometry().right() + 1 + 3);
  }

  // An empty address means the root page of localhost on port 80. Where
  // port 80 can be taken, the request is checked; otherwise, with nothing
  // listening there, the fetch must fail.
  void emptyAddressFetchesLocalhostRoot() {
    pxtest::FixedPortPeer Port80;
    W().eURL->setText("");
    if (Port80.Listen(80)) {
      Port80.ServeOnce(Response("HTTP/1.0 200 OK", "root of localhost"));
      ClickThroughWindow(W().buFetch);
      const QByteArray Request = QByteArray::fromStdString(Port80.Request());
      QVERIFY2(Request.startsWith("GET / HTTP/1.0\r\n"), Request.constData());
      QVERIFY2(Request.contains("\r\nHost: localhost\r\n"), Request.constData());
      QCOMPARE(W().laErrorReport->text(), cSuccess);
      QCOMPARE(W().meDisplayPage->toPlainText(), QString("root of localhost"));
    } else if (pxtest::IsLoopbackPortRefused(80)) {
      ClickThroughWindow(W().buFetch);
      QCOMPARE(W().laErrorReport->text(), cFailed);
      QCOMPARE(W().meDisplayPage->toPlainText(), QString("meDisplayPage"));
    } else {
      QSKIP("another program listens on 127.0.0.1:80");
    }
  }
};

QTEST_MAIN(WindowTest)
#include "pxr392fetch_html_window_test.moc"
