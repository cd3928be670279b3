#include "pxr392fetch_html_u1.h"

#include <algorithm>
#include <cstddef>

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QResizeEvent>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

Tpxr392fetch_html_f1* pxr392fetch_html_f1 = nullptr;

namespace {

const char* const cCaption = "PXR392- Simple HTML fetch. Vers: 17 Jul 2022, 19:00";
const char* const cStatusAtStart = "----";
const char* const cFetchSucceeded = "Success";
const char* const cFetchFailed = "Fetch failed";
const QPoint cWindowPosition(171, 66);
// Distance kept between the anchored controls and the window's edges.
const int cEdgeGap = 4;
// Distance between the "Fetch successful?" label and the status beside it.
const int cStatusGap = 3;

// Shows the wait cursor for as long as it lives, so the cursor comes back
// even when the fetch ends with an exception.
class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The lines joined with LF and decoded from UTF-8 in one go (invalid bytes
// become U+FFFD); one buffer and one decode keep a page of many megabytes
// quick to load.
QString JoinLinesAsText(const pxnet::TStringList& Lines) {
  const auto& All = Lines.Lines();
  std::size_t Size = All.empty() ? 0 : All.size() - 1;
  for (const auto& Line : All) Size += Line.size();
  QByteArray Utf8;
  Utf8.reserve(static_cast<qsizetype>(Size));
  for (std::size_t I = 0; I < All.size(); ++I) {
    if (I > 0) Utf8.append('\n');
    Utf8.append(All[I].data(), static_cast<qsizetype>(All[I].size()));
  }
  return QString::fromUtf8(Utf8);
}

// Leaving the address box runs a fetch only when the focus moves to
// another control of this window, not when the window as a whole loses
// activation or a popup opens.
bool IsFocusMovedInsideWindow(Qt::FocusReason Reason) {
  return Reason == Qt::TabFocusReason || Reason == Qt::BacktabFocusReason ||
         Reason == Qt::MouseFocusReason;
}

}  // namespace

Tpxr392fetch_html_f1::Tpxr392fetch_html_f1(QWidget* Parent) : QWidget(Parent) {
  pxr392fetch_html_f1 = this;
  setupUi(this);
  for (QLabel* Label : {laTxtNoHTTPS2, laTxtNoHTTPS, laTxtErrorReport, laErrorReport, laTxtNoHTTPS3})
    FLabelDesignWidths.emplace_back(Label, Label->width());
  move(cWindowPosition);
  meDisplayPage->setFocus();
  eURL->installEventFilter(this);
  connect(buFetch, &QPushButton::clicked, this, [this] { buFetchClick(buFetch); });
  connect(buQuit, &QPushButton::toggled, this, [this] { buQuitChange(buQuit); });
  FormCreate(this);
  ApplyLayout();
}

Tpxr392fetch_html_f1::~Tpxr392fetch_html_f1() {
  if (pxr392fetch_html_f1 == this) pxr392fetch_html_f1 = nullptr;
}

void Tpxr392fetch_html_f1::FormCreate(QObject* /*Sender*/) {
  laErrorReport->setText(QString::fromUtf8(cStatusAtStart));
  QGuiApplication::setApplicationDisplayName(QString());
  pxr392fetch_html_f1->setWindowTitle(QString::fromUtf8(cCaption));
}

void Tpxr392fetch_html_f1::buFetchClick(QObject* /*Sender*/) { DoFetchPage(); }

void Tpxr392fetch_html_f1::buQuitChange(QObject* /*Sender*/) { close(); }

void Tpxr392fetch_html_f1::DoFetchPage() {
  bool Fetched = false;
  {
    TWaitCursor Busy;
    Fetched = FetchFillReturnErrorCode();
  }
  sTmp = cFetchFailed;
  if (Fetched) sTmp = cFetchSucceeded;
  laErrorReport->setText(QString::fromStdString(sTmp));
  ApplyLayout();
}

bool Tpxr392fetch_html_f1::FetchFillReturnErrorCode() {
  const QByteArray URL = eURL->text().toUtf8();
  pxnet::TStringList Lines;
  if (!pxnet::HttpGetText(std::string(URL.constData(), static_cast<std::size_t>(URL.size())), Lines))
    return false;
  meDisplayPage->setPlainText(JoinLinesAsText(Lines));
  return true;
}

bool Tpxr392fetch_html_f1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == eURL && Event->type() == QEvent::FocusOut &&
      IsFocusMovedInsideWindow(static_cast<QFocusEvent*>(Event)->reason()))
    buFetchClick(eURL);
  return QWidget::eventFilter(Watched, Event);
}

void Tpxr392fetch_html_f1::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ApplyLayout();
}

// Labels keep their designed width unless the platform's font needs more
// room for their text; the status follows the label before it. Quit
// keeps its distance to the right edge, the address box widens and the
// text box grows in both directions with the window.
void Tpxr392fetch_html_f1::ApplyLayout() {
  for (const auto& [Label, DesignWidth] : FLabelDesignWidths)
    Label->resize(std::max(DesignWidth, Label->sizeHint().width()), Label->height());
  laErrorReport->move(laTxtErrorReport->x() + laTxtErrorReport->width() + cStatusGap,
                      laTxtErrorReport->y());

  const int Right = width() - cEdgeGap;
  const int Bottom = height() - cEdgeGap;
  buQuit->move(Right - buQuit->width(), buQuit->y());
  eURL->resize(std::max(0, Right - eURL->x()), eURL->height());
  meDisplayPage->resize(std::max(0, Right - meDisplayPage->x()),
                        std::max(0, Bottom - meDisplayPage->y()));
}
