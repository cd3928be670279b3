// The main window: an address box, "Fetch page", a status label and a
// text box that shows the fetched page's source.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "ui_pxr392fetch_html_u1.h"

class QEvent;
class QLabel;
class QResizeEvent;

// The controls built from the form are public fields (inherited from the
// generated form class), in the form's declaration order.
class Tpxr392fetch_html_f1 : public QWidget, public Ui::Tpxr392fetch_html_f1 {
  Q_OBJECT

 public:
  explicit Tpxr392fetch_html_f1(QWidget* Parent = nullptr);
  ~Tpxr392fetch_html_f1() override;

  // The status text most recently shown in laErrorReport.
  std::string sTmp;

  void FormCreate(QObject* Sender);
  void buFetchClick(QObject* Sender);
  void buQuitChange(QObject* Sender);
  void DoFetchPage();
  bool FetchFillReturnErrorCode();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ApplyLayout();

  // Each label with the width it was designed with.
  std::vector<std::pair<QLabel*, int>> FLabelDesignWidths;
};

// The one main window, set as soon as its construction starts so that
// handlers running during creation can reach it.
extern Tpxr392fetch_html_f1* pxr392fetch_html_f1;

