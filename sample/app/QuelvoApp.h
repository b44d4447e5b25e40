#pragma once

class QApplication;

// The application object: prepares the platform, runs the main dialog
// modally and ends when it closes.
class CQuelvoApp {
public:
  int Run(QApplication &application);
};
