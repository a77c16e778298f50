// A QApplication for GoogleTest suites of widgets: the offscreen platform
// and a runtime directory of the test's own, unless the environment names
// others.
#pragma once

#include <QApplication>
#include <QWidget>

#include <functional>
#include <string>

namespace wardesk_test {

// The process's application, made on first use.
QApplication& App();

// Runs `act` once the next modal dialog (a message box) is up, then hands
// it to `answer`, which must close it. A modal dialog up when this is
// called is not the next one. Returns at once; the dialog is met
// while the caller's own code runs the dialog's loop.
void WhenModal(std::function<void(QWidget*)> answer);

// Where the suites save screenshots: <build>/screenshots/.
std::string ScreenshotDir();

}  // namespace wardesk_test
