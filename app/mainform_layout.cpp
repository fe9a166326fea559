// Builds the main window's controls and menus: names, captions, sizes and fonts.
#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/icons.h"
#include "app/mainform.h"
#include "dialogs/window_style.h"
#include "platform/link_label.h"
#include "platform/message_box.h"

namespace hazewright {
namespace {

// Icon sizes in pixels: the larger one is for the two 35-pixel-high buttons of the bottom row, the
// smaller one for the 29-pixel Browse button.
constexpr int kLargeButtonIcon = 24;
constexpr int kSmallButtonIcon = 20;

// The link's text: the full host name would not fit beside the two buttons in most fonts.
constexpr char kSiteLinkText[] = "quorvel.com";

// Grid lines a little apart from the list's background towards its text, so they stay faint on
// light and dark palettes alike.
QColor GridLineColour(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  // Moves 3/20 of the way from base to text in each channel, with integer division. A white base
  // (255) and black text (0) give 255 + (0 - 255) * 3 / 20 = 255 - 38 = 217 per channel.
  auto mix = [](int from, int to) { return from + (to - from) * 3 / 20; };
  return QColor(mix(base.red(), text.red()), mix(base.green(), text.green()),
                mix(base.blue(), text.blue()));
}

// Qt's item views draw no grid lines; a report-style list shows one under each row and between
// columns.
class GridLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The item is painted first and the lines after it, so the lines stay visible over the selection
  // highlight. The bottom edge and the right edge of each cell are drawn; with one column, the
  // right line runs along the list's right edge.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // save and restore keep the grid pen from leaking into the next item drawn with the same
    // painter.
    painter->save();
    painter->setPen(GridLineColour(option.palette));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // With uniform row heights set on the list, this hint, one pixel taller, decides the height of
    // every row.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);  // room for the line
  }
};

// Only the height is fixed; the width follows the client's vertical layout.
QWidget* MakePanel(QWidget* parent, const char* name, int height) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFixedHeight(height);
  return panel;
}

// The size is fixed, so the caption's font cannot grow or shrink the button.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QSize size,
                        int fontPixels) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(size);
  button->setFont(TahomaFont(fontPixels));
  return button;
}

// width fits the caption in Tahoma; a wider fallback font widens the label instead of clipping.
QLabel* MakeBoldLabel(QWidget* parent, const char* name, const QString& caption, int width) {
  auto* label = NewPlainLabel(parent, caption);
  label->setObjectName(QString::fromLatin1(name));
  label->setMinimumWidth(width);
  // A fixed policy with a minimum width makes the label as wide as the larger of its hint and
  // width.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  label->setFont(TahomaFont(13, true));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// An empty icon name leaves the action without an icon. A name AppIcon does not know gives a null
// icon rather than an error.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QString& icon = {}) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  if (!icon.isEmpty()) action->setIcon(AppIcon(icon));
  return action;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
  QAction* separator = menu->addSeparator();
  separator->setObjectName(QString::fromLatin1(name));
  return separator;
}

}  // namespace

// The Create* calls must come before the layout, because they fill in the panel and list members
// that addWidget reads. Only the list gets a stretch factor, so all extra height goes to it while
// the panels keep their fixed heights of 41, 41, 35 and 41. The status bar is made last and handed
// to QMainWindow, which places it itself.
void TAppForm::CreateControls() {
  setFont(TahomaFont(11));
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("AppFormClient"));
  CreateButtonRow(client);
  CreateIntensityRow(client);
  CreateSaveRow(client);
  CreateListView(client);
  CreateLinkRow(client);
  auto* rows = new QVBoxLayout(client);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(Panel1_);
  rows->addWidget(Panel3_);
  rows->addWidget(Panel4_);
  rows->addWidget(ListView1_, 1);
  rows->addWidget(Panel2_);
  setCentralWidget(client);
  CreateStatusBar();

  // Tab goes through the rows from top to bottom.
  QWidget::setTabOrder(BitBtn1_, BitBtn2_);
  // Each call links only one pair, so the chain must run in this order to give one unbroken
  // sequence.
  QWidget::setTabOrder(BitBtn2_, TrackBar1_);
  QWidget::setTabOrder(TrackBar1_, Edit1_);
  QWidget::setTabOrder(Edit1_, Button3_);
  QWidget::setTabOrder(Button3_, ListView1_);
  QWidget::setTabOrder(ListView1_, Button1_);
  QWidget::setTabOrder(Button1_, Button2_);
  QWidget::setTabOrder(Button2_, Label2_);

  // Created here but started by the constructor only when the update check is on. Each one-second
  // tick polls the check's progress in TimerCheckerTimer.
  TimerChecker_ = new QTimer(this);
  TimerChecker_->setObjectName(QStringLiteral("TimerChecker"));
  TimerChecker_->setInterval(1000);
}

void TAppForm::CreateButtonRow(QWidget* client) {
  // Buttons aligned left with 3-pixel margins all round.
  Panel1_ = MakePanel(client, "Panel1", 41);
  // Both buttons are 200 by 35 with 16-pixel text; with 3-pixel margins they fill the 41-pixel row
  // exactly.
  BitBtn1_ = MakeButton(Panel1_, "BitBtn1", QStringLiteral("Add Image Files..."), {200, 35}, 16);
  BitBtn2_ = MakeButton(Panel1_, "BitBtn2", QStringLiteral("Blur Images"), {200, 35}, 16);
  auto* row1 = new QHBoxLayout(Panel1_);
  row1->setContentsMargins(3, 3, 3, 3);
  row1->setSpacing(6);
  row1->addWidget(BitBtn1_);
  row1->addWidget(BitBtn2_);
  // The stretch keeps both buttons at the left as the window widens.
  row1->addStretch();
}

void TAppForm::CreateIntensityRow(QWidget* client) {
  Panel3_ = MakePanel(client, "Panel3", 41);
  Label1_ = MakeBoldLabel(Panel3_, "Label1", QStringLiteral("Blur Intensity:"), 102);
  TrackBar1_ = new QSlider(Qt::Horizontal, Panel3_);
  TrackBar1_->setObjectName(QStringLiteral("TrackBar1"));
  // Screen readers name a control by its own name, not by the label beside it.
  TrackBar1_->setAccessibleName(QStringLiteral("Blur Intensity"));
  Label1_->setBuddy(TrackBar1_);
  TrackBar1_->setFixedWidth(298);
  // The range 1 to 100 is the "Blur Intensity" scale given in the usage text, and the slider
  // starts at its minimum.
  TrackBar1_->setRange(1, 100);
  TrackBar1_->setValue(1);
  TrackBar1_->setTickInterval(5);
  TrackBar1_->setTickPosition(QSlider::TicksBelow);
  // The tooltip starts as the starting value, "1".
  TrackBar1_->setToolTip(QString::number(TrackBar1_->value()));
  auto* row3 = new QHBoxLayout(Panel3_);
  // Label rows are indented 8 pixels on the left, where the button rows use 3.
  row3->setContentsMargins(8, 0, 3, 0);
  row3->setSpacing(6);
  row3->addWidget(Label1_);
  row3->addWidget(TrackBar1_);
  row3->addStretch();
}

void TAppForm::CreateSaveRow(QWidget* client) {
  Panel4_ = MakePanel(client, "Panel4", 35);
  Label3_ = MakeBoldLabel(Panel4_, "Label3", QStringLiteral("Save Location:"), 110);
  Edit1_ = new QLineEdit(Panel4_);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setAccessibleName(QStringLiteral("Save Location"));
  Label3_->setBuddy(Edit1_);
  // Read-only, so the user cannot type a path; code sets the text, as FormCreate does with
  // SaveFolder.
  Edit1_->setReadOnly(true);
  Edit1_->setFixedWidth(290);
  Edit1_->setFont(TahomaFont(16));
  // The field's background takes the button colour, so the read-only path does not look like an
  // input box.
  QPalette buttonFace = Edit1_->palette();
  buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
  Edit1_->setPalette(buttonFace);
  // Browse is 122 by 29 with 13-pixel text, so it fits the 35-pixel row.
  Button3_ = MakeButton(Panel4_, "Button3", QStringLiteral("Browse..."), {122, 29}, 13);
  Button3_->setIcon(AppIcon(QStringLiteral("folder48")));
  Button3_->setIconSize({kSmallButtonIcon, kSmallButtonIcon});
  auto* row4 = new QHBoxLayout(Panel4_);
  row4->setContentsMargins(8, 0, 3, 0);
  row4->setSpacing(6);
  row4->addWidget(Label3_);
  row4->addWidget(Edit1_);
  row4->addWidget(Button3_);
  row4->addStretch();
}

void TAppForm::CreateListView(QWidget* client) {
  ListView1_ = new QTreeWidget(client);
  ListView1_->setObjectName(QStringLiteral("ListView1"));
  ListView1_->setAccessibleName(QStringLiteral("Image Files"));
  ListView1_->setFont(TahomaFont(19));
  // A single column without root decoration or expansion makes the tree behave as a flat list of
  // file names.
  ListView1_->setColumnCount(1);
  ListView1_->setHeaderLabels({QStringLiteral("Image Files")});
  ListView1_->header()->setStretchLastSection(true);
  ListView1_->header()->setSectionsMovable(false);
  ListView1_->setRootIsDecorated(false);
  ListView1_->setItemsExpandable(false);
  ListView1_->setUniformRowHeights(true);
  // Extended selection allows Shift and Ctrl ranges; SelectedPaths reads every selected row, not
  // only the current one.
  ListView1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1_->setAllColumnsShowFocus(true);
  ListView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The delegate is parented to the list, so it is freed with it.
  ListView1_->setItemDelegate(new GridLineDelegate(ListView1_));
  // With a custom policy the list only emits customContextMenuRequested; ConnectHandlers opens
  // PopupMenu1 from that signal.
  ListView1_->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TAppForm::CreateLinkRow(QWidget* client) {
  Panel2_ = MakePanel(client, "Panel2", 41);
  Button1_ = MakeButton(Panel2_, "Button1", QStringLiteral("Send Feedback..."), {200, 35}, 13);
  Button1_->setIcon(AppIcon(QStringLiteral("feedback")));
  Button1_->setIconSize({kLargeButtonIcon, kLargeButtonIcon});
  Button2_ = MakeButton(Panel2_, "Button2", QStringLiteral("About..."), {200, 35}, 13);
  Button2_->setIcon(AppIcon(QStringLiteral("about")));
  Button2_->setIconSize({kLargeButtonIcon, kLargeButtonIcon});
  // Drawn in the palette's link colour, which reads on light and dark themes alike.
  Label2_ = new TLinkLabel(Panel2_, QString::fromLatin1(kSiteLinkText));
  Label2_->setObjectName(QStringLiteral("Label2"));
  QFont linkFont = TahomaFont(19);
  linkFont.setUnderline(true);
  Label2_->setFont(linkFont);
  Label2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // It takes whatever the buttons leave; its text must not widen the window.
  Label2_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* row2 = new QHBoxLayout(Panel2_);
  row2->setContentsMargins(3, 3, 3, 3);
  row2->setSpacing(6);
  row2->addWidget(Button1_);
  row2->addWidget(Button2_);
  row2->addWidget(Label2_, 1);
}

void TAppForm::CreateStatusBar() {
  StatusBar1_ = new QStatusBar(this);
  StatusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  // The status bar has a fixed height of 19 pixels, whatever its font asks for.
  StatusBar1_->setFixedHeight(19);
  StatusPanel_ = NewPlainLabel(StatusBar1_);
  StatusPanel_->setObjectName(QStringLiteral("StatusBar1Panel0"));
  StatusPanel_->setMinimumWidth(50);
  StatusBar1_->addWidget(StatusPanel_, 1);  // the only panel, so it reaches the right edge
  setStatusBar(StatusBar1_);
}

void TAppForm::CreateMainMenu() {
  MainMenu1_ = new QMenuBar(this);
  MainMenu1_->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1_);

  QMenu* file = MainMenu1_->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  AddImageFiles1_ = AddItem(file, "AddImageFiles1", QStringLiteral("&Add Image Files..."),
                            QStringLiteral("add48"));
  BlurImages1_ = AddItem(file, "BlurImages1", QStringLiteral("&Blur Images"));
  N1_ = AddSeparator(file, "N1");
  Exit1_ = AddItem(file, "Exit1", QStringLiteral("E&xit"), QStringLiteral("exit"));

  QMenu* settings = MainMenu1_->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName(QStringLiteral("Settings1"));
  QMenu* engine = settings->addMenu(QStringLiteral("&Engine"));
  engine->setObjectName(QStringLiteral("Engine1Menu"));
  // The submenu's own action is kept as Engine1, so the Engine entry can be reached like any other
  // item.
  Engine1_ = engine->menuAction();
  Engine1_->setObjectName(QStringLiteral("Engine1"));
  EngineGroup_ = new QActionGroup(this);
  EngineGroup_->setObjectName(QStringLiteral("EngineGroup"));
  // With an exclusive group, checking one engine unchecks the other. Internal is checked at the
  // start, so exactly one engine is checked from the beginning.
  EngineGroup_->setExclusive(true);
  Internal1_ = AddItem(engine, "Internal1", QStringLiteral("&Internal"));
  Skia1_ = AddItem(engine, "Skia1", QStringLiteral("&Skia"));
  for (QAction* radio : {Internal1_, Skia1_}) {
    radio->setCheckable(true);
    EngineGroup_->addAction(radio);
  }
  Internal1_->setChecked(true);

  QMenu* help = MainMenu1_->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  Help2_ = AddItem(help, "Help2", QStringLiteral("Online &Help"), QStringLiteral("help"));
  // F1 is set here; ConnectItemActions widens its context to the whole window.
  Help2_->setShortcut(QKeySequence(Qt::Key_F1));
  N2_ = AddSeparator(help, "N2");
  UpdateNotifications1_ =
      AddItem(help, "UpdateNotifications1", QStringLiteral("&Update Notifications"));
  // The item starts checked and disabled. The constructor unchecks it when no check will run, and
  // TimerCheckerTimer enables it once the check is done.
  UpdateNotifications1_->setCheckable(true);
  UpdateNotifications1_->setChecked(true);
  UpdateNotifications1_->setEnabled(false);  // until the start-up check has finished
  UpdateNotificationsBar_ = AddSeparator(help, "UpdateNotificationsBar");
  SendFeedback1_ = AddItem(help, "SendFeedback1", QStringLiteral("Send &Feedback..."),
                           QStringLiteral("feedback"));
  About1_ = AddItem(help, "About1", QStringLiteral("&About..."), QStringLiteral("about"));
}

void TAppForm::CreatePopupMenu() {
  PopupMenu1_ = new QMenu(this);
  PopupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
  Openwithdefaultapplication1_ = AddItem(PopupMenu1_, "Openwithdefaultapplication1",
                                         QStringLiteral("&Open with default application"));
  // The default item is only drawn bold; it is not run by a double click.
  PopupMenu1_->setDefaultAction(Openwithdefaultapplication1_);
  // The bold font is set on the action as well.
  QFont bold = Openwithdefaultapplication1_->font();
  bold.setBold(true);
  Openwithdefaultapplication1_->setFont(bold);
  Print1_ = AddItem(PopupMenu1_, "Print1", QStringLiteral("&Print"));
  ShowinExplorer1_ = AddItem(PopupMenu1_, "ShowinExplorer1", QStringLiteral("Show in &Explorer"));
  Preview1_ = AddItem(PopupMenu1_, "Preview1", QStringLiteral("Pre&view..."));
  N3_ = AddSeparator(PopupMenu1_, "N3");
  Delete1_ = AddItem(PopupMenu1_, "Delete1", QStringLiteral("&Remove from list"));
  Selectall1_ = AddItem(PopupMenu1_, "Selectall1", QStringLiteral("Select &all"));
}

// Every handler goes through Guarded, so an exception ends in an error box instead of leaving
// through Qt's event loop.
void TAppForm::ConnectHandlers() {
  connect(BitBtn1_, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));
  connect(AddImageFiles1_, &QAction::triggered, this, Guarded([this] { AddImageFiles1Click(); }));
  connect(BitBtn2_, &QPushButton::clicked, this, Guarded([this] { BitBtn2Click(); }));
  connect(BlurImages1_, &QAction::triggered, this, Guarded([this] { BlurImages1Click(); }));
  connect(Exit1_, &QAction::triggered, this, Guarded([this] { Exit1Click(); }));
  connect(Internal1_, &QAction::triggered, this, Guarded([this] { Internal1Click(); }));
  connect(Skia1_, &QAction::triggered, this, Guarded([this] { Skia1Click(); }));
  connect(TrackBar1_, &QSlider::valueChanged, this, Guarded([this] { TrackBar1Change(); }));
  connect(Button3_, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Delete1_, &QAction::triggered, this, Guarded([this] { Delete1Click(); }));
  connect(Selectall1_, &QAction::triggered, this, Guarded([this] { Selectall1Click(); }));
  ListView1_->installEventFilter(this);  // ListView1KeyDown sees keys before the list does
  connect(TimerChecker_, &QTimer::timeout, this, Guarded([this] { TimerCheckerTimer(); }));
  // Qt flips a checkable action before triggered(); the handler does its own flipping.
  connect(UpdateNotifications1_, &QAction::triggered, this, [this](bool checked) {
    UpdateNotifications1_->setChecked(!checked);
    RunGuarded([this] { UpdateNotifications1Click(); });
  });
  // The position arrives in the viewport's coordinates, so it is mapped from the viewport, not
  // from the list itself.
  connect(ListView1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PopupMenu1_->popup(ListView1_->viewport()->mapToGlobal(at));
  });
  // Qt asks the filter installed last first, so the menu-key filter installed here sees Menu and
  // Shift+F10 before this window's own filter does.
  ConnectListKeys();
  ConnectItemActions();
}

}  // namespace hazewright
