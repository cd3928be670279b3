// The main window: an address box, "Fetch page", a status label and a
// text box that shows the fetched page's source.
#pragma once

#include <array>
#include <string>

#include <QWidget>

#include "fetch_window_model.h"
#include "ui_pxr392fetch_html_u1.h"

class QEvent;
class QResizeEvent;

// The controls built from the form are public fields (inherited from the
// generated form class), in the form's declaration order. Their places,
// sizes, texts and tab order come from the shared window model.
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
  void ApplyDesign();
  void ApplyLayout();
  QWidget* Control(fetchwindow::TControl Id) const;

  // The controls indexed by fetchwindow::TControl.
  std::array<QWidget*, fetchwindow::cControlCount> FControls{};
};

// The one main window, set as soon as its construction starts so that
// handlers running during creation can reach it.
extern Tpxr392fetch_html_f1* pxr392fetch_html_f1;

