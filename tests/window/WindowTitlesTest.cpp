// The captions a desktop shows, read back from the X server: the window manager gets exactly the
// texts the window and its boxes were given, with nothing appended by the toolkit.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "DialogService.h"
#include "MainForms.h"
#include "Startup.h"

namespace orvelle::window {

namespace {

// The _NET_WM_NAME property of an X window, as xprop prints it.
QString ShownTitle(const QWidget& Window) {
  QProcess Xprop;
  Xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(Window.winId()),
                                        QStringLiteral("_NET_WM_NAME")});
  if (!Xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not answer>");
  const QString Output = QString::fromUtf8(Xprop.readAllStandardOutput()).trimmed();
  const QRegularExpressionMatch Match = QRegularExpression(QStringLiteral("= \"(.*)\"$")).match(Output);
  return Match.hasMatch() ? Match.captured(1) : Output;
}

// Reads the title of the modal box a call shows, then closes the box.
QString TitleOfModalBox(const std::function<void()>& ShowBox) {
  QString Title = QStringLiteral("<no box>");
  std::function<void()> ReadWhenShown;
  ReadWhenShown = [&] {
    QWidget* Box = QApplication::activeModalWidget();
    if (Box == nullptr || !Box->isVisible() || !QTest::qWaitForWindowExposed(Box, 100)) {
      QTimer::singleShot(20, ReadWhenShown);
      return;
    }
    QCoreApplication::processEvents();
    Title = ShownTitle(*Box);
    Box->close();
  };
  QTimer::singleShot(0, ReadWhenShown);
  ShowBox();
  return Title;
}

}  // namespace

class WindowTitlesTest : public QObject {
  Q_OBJECT

 private slots:
  // initTestCase, run once before the tests, is the name Qt Test looks for, kept out of the naming check.
  void initTestCase() {  // NOLINT(readability-identifier-naming)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server (run under xvfb-run)");
    PrepareApplication(*qApp);
  }

  void MainWindowCaption() {
    TMainForm Window;
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QCOMPARE(ShownTitle(Window), QStringLiteral("Orvelle - https://orvelle.org"));
    QVERIFY(!QApplication::windowIcon().isNull());
  }

  void BoxCaptions() {
    TMainForm Window;
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QtDialogService Dialogs;
    QCOMPARE(TitleOfModalBox([&] {
               Dialogs.ShowMessage(&Window, QStringLiteral("Error opening file."), QStringLiteral("Error"),
                                   MessageButtons::Ok, MessageIcon::Error);
             }),
             QStringLiteral("Error"));
    QCOMPARE(TitleOfModalBox([&] {
               Dialogs.ShowMessage(&Window, QStringLiteral("Do you sure to extarct all files?"),
                                   QStringLiteral("Confirm"), MessageButtons::YesNoCancel, MessageIcon::Question);
             }),
             QStringLiteral("Confirm"));
    QCOMPARE(TitleOfModalBox([&] {
               Dialogs.AskText(&Window, QStringLiteral("Password required for a.rar"), QStringLiteral("a.rar"),
                               QString(), true);
             }),
             QStringLiteral("Password required for a.rar"));
    QCOMPARE(TitleOfModalBox([&] { Dialogs.AskFolder(&Window, QStringLiteral("Select a directory"), QString()); }),
             QStringLiteral("Select a directory"));
  }
};

}  // namespace orvelle::window

QTEST_MAIN(orvelle::window::WindowTitlesTest)
#include "WindowTitlesTest.moc"
