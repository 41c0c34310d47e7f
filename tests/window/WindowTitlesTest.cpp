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
QString ShownTitle(const QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not answer>");
  const QString output = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("= \"(.*)\"$")).match(output);
  return match.hasMatch() ? match.captured(1) : output;
}

// Reads the title of the modal box a call shows, then closes the box.
QString TitleOfModalBox(const std::function<void()>& show_box) {
  QString title = QStringLiteral("<no box>");
  std::function<void()> read_when_shown;
  read_when_shown = [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible() || !QTest::qWaitForWindowExposed(box, 100)) {
      QTimer::singleShot(20, read_when_shown);
      return;
    }
    QCoreApplication::processEvents();
    title = ShownTitle(*box);
    box->close();
  };
  QTimer::singleShot(0, read_when_shown);
  show_box();
  return title;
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
    TMainForm window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(ShownTitle(window), QStringLiteral("Orvelle - https://orvelle.org"));
    QVERIFY(!QApplication::windowIcon().isNull());
  }

  void BoxCaptions() {
    TMainForm window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtDialogService dialogs;
    QCOMPARE(TitleOfModalBox([&] {
               dialogs.ShowMessage(&window, QStringLiteral("Error opening file."), QStringLiteral("Error"),
                                   MessageButtons::Ok, MessageIcon::Error);
             }),
             QStringLiteral("Error"));
    QCOMPARE(TitleOfModalBox([&] {
               dialogs.ShowMessage(&window, QStringLiteral("Do you sure to extarct all files?"),
                                   QStringLiteral("Confirm"), MessageButtons::YesNoCancel, MessageIcon::Question);
             }),
             QStringLiteral("Confirm"));
    QCOMPARE(TitleOfModalBox([&] {
               dialogs.AskText(&window, QStringLiteral("Password required for a.rar"), QStringLiteral("a.rar"),
                               QString(), true);
             }),
             QStringLiteral("Password required for a.rar"));
    QCOMPARE(TitleOfModalBox([&] { dialogs.AskFolder(&window, QStringLiteral("Select a directory"), QString()); }),
             QStringLiteral("Select a directory"));
  }
};

}  // namespace orvelle::window

QTEST_MAIN(orvelle::window::WindowTitlesTest)
#include "WindowTitlesTest.moc"
