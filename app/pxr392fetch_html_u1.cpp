/*
 * Builds the Qt window from the generated form, then lays the shared design over it and turns its
 * events into fetches. The fetch button and leaving the address box both end in DoFetchPage, which
 * blocks the event loop while it runs, fills the text box on success, and in either case sets the
 * status and lays the controls out again. FControls links the shared TControl values to the
 * widgets, so it must be filled before any design or layout step.
 */
#include "pxr392fetch_html_u1.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QResizeEvent>

Tpxr392fetch_html_f1* pxr392fetch_html_f1 = nullptr;

namespace {

using fetchwindow::TControl;

// Shows the wait cursor for as long as it lives, so the cursor comes back
// even when the fetch ends with an exception.
class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so a copy would restore one more than was set.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QRect ToQRect(const fetchwindow::TRect& R) { return QRect(R.Left, R.Top, R.Width, R.Height); }

void SetDesignText(QWidget* Control, const char* Utf8) {
  const QString Text = QString::fromUtf8(Utf8);
  if (auto* Button = qobject_cast<QAbstractButton*>(Control))
    Button->setText(Text);
  else if (auto* Edit = qobject_cast<QLineEdit*>(Control))
    Edit->setText(Text);
  else if (auto* Label = qobject_cast<QLabel*>(Control))
    Label->setText(Text);
  else if (auto* Box = qobject_cast<QPlainTextEdit*>(Control))
    Box->setPlainText(Text);
}

// Leaving the address box runs a fetch only when the focus moves to
// another control of this window, not when the window as a whole loses
// activation or a popup opens.
bool IsFocusMovedInsideWindow(Qt::FocusReason Reason) {
  // Focus moved by a plain setFocus() call reports OtherFocusReason and so starts no fetch.
  return Reason == Qt::TabFocusReason || Reason == Qt::BacktabFocusReason ||
         Reason == Qt::MouseFocusReason;
}

}  // namespace

Tpxr392fetch_html_f1::Tpxr392fetch_html_f1(QWidget* Parent) : QWidget(Parent) {
  pxr392fetch_html_f1 = this;
  setupUi(this);
  // The order must match TControl, because Control() turns the enum value straight into an index.
  FControls = {buFetch, eURL, laTxtNoHTTPS2, laTxtNoHTTPS, laTxtErrorReport,
               laErrorReport, laTxtNoHTTPS3, meDisplayPage, buQuit};
  ApplyDesign();
  meDisplayPage->setFocus();
  eURL->installEventFilter(this);
  connect(buFetch, &QPushButton::clicked, this, [this] { buFetchClick(buFetch); });
  // The toggled signal comes only from a checkable button, when its state changes.
  connect(buQuit, &QPushButton::toggled, this, [this] { buQuitChange(buQuit); });
  // Sets the status text first, so that the layout after it measures the text really shown.
  FormCreate(this);
  ApplyLayout();
}

Tpxr392fetch_html_f1::~Tpxr392fetch_html_f1() {
  // Leaves the pointer alone if a window constructed later has taken it over.
  if (pxr392fetch_html_f1 == this) pxr392fetch_html_f1 = nullptr;
}

void Tpxr392fetch_html_f1::FormCreate(QObject* /*Sender*/) {
  laErrorReport->setText(QString::fromUtf8(fetchwindow::cStatusAtStart));
  // Qt may add the application's display name to window titles; an empty one leaves the caption as
  // it is.
  QGuiApplication::setApplicationDisplayName(QString());
  pxr392fetch_html_f1->setWindowTitle(QString::fromUtf8(fetchwindow::cCaption));
}

void Tpxr392fetch_html_f1::buFetchClick(QObject* /*Sender*/) { DoFetchPage(); }

void Tpxr392fetch_html_f1::buQuitChange(QObject* /*Sender*/) { close(); }

void Tpxr392fetch_html_f1::DoFetchPage() {
  bool Fetched = false;
  {
    // The inner block ends the wait cursor before the status changes.
    TWaitCursor Busy;
    Fetched = FetchFillReturnErrorCode();
  }
  sTmp = fetchwindow::FetchReport(Fetched);
  laErrorReport->setText(QString::fromStdString(sTmp));
  ApplyLayout();
}

// Returns true for success, despite the name. On failure the text box keeps the page it had.
bool Tpxr392fetch_html_f1::FetchFillReturnErrorCode() {
  const QByteArray URL = eURL->text().toUtf8();
  const auto Page = fetchwindow::FetchPageText(URL.toStdString(), u"\n");
  if (!Page) return false;
  // The explicit length keeps a NUL character in the page from cutting the text short.
  meDisplayPage->setPlainText(QString::fromUtf16(Page->data(), static_cast<qsizetype>(Page->size())));
  return true;
}

bool Tpxr392fetch_html_f1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == eURL && Event->type() == QEvent::FocusOut &&
      IsFocusMovedInsideWindow(static_cast<QFocusEvent*>(Event)->reason()))
    buFetchClick(eURL);
  // The base class returns false, so the address box still handles its own focus loss, after the
  // fetch has finished.
  return QWidget::eventFilter(Watched, Event);
}

// Qt holds back resize events until a widget is shown, so the resize() during construction does
// not arrive here before FControls is filled.
void Tpxr392fetch_html_f1::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ApplyLayout();
}

QWidget* Tpxr392fetch_html_f1::Control(TControl Id) const {
  return FControls[static_cast<std::size_t>(Id)];
}

// The window and its controls as designed: place, size, text, tab order.
void Tpxr392fetch_html_f1::ApplyDesign() {
  for (const fetchwindow::TControlDesign& Design : fetchwindow::cControls) {
    QWidget* Widget = Control(Design.Id);
    Widget->setGeometry(ToQRect(Design.Bounds));
    SetDesignText(Widget, Design.Text);
  }
  const auto& Order = fetchwindow::cTabOrder;
  // Each call links one neighbouring pair, so four controls take three calls.
  for (std::size_t I = 1; I < Order.size(); ++I)
    setTabOrder(Control(Order[I - 1]), Control(Order[I]));
  const fetchwindow::TRect& Window = fetchwindow::cWindowDesign;
  // resize() excludes the window frame while move() includes it, which matches how cWindowDesign
  // is measured.
  resize(Window.Width, Window.Height);
  move(Window.Left, Window.Top);
}

void Tpxr392fetch_html_f1::ApplyLayout() {
  const auto Bounds = fetchwindow::LayOut(width(), height(), [this](TControl Label) {
    // The size hint follows the label's current text; width() would return the previous layout's
    // result, and a widened label could never shrink back.
    return Control(Label)->sizeHint().width();
  });
  for (std::size_t I = 0; I < Bounds.size(); ++I) FControls[I]->setGeometry(ToQRect(Bounds[I]));
}
