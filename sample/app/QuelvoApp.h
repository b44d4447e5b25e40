#pragma once

class QApplication;
class QTranslator;

// Qt's own texts (file dialog, Yes/No, "replace?") in Japanese, as the
// program's are; the translator installed (owned by the application), or
// null when Qt's Japanese catalogue is not installed.
QTranslator *InstallJapaneseQtTexts();

// The application object: prepares the platform, runs the main dialog
// modally and ends when it closes.
class CQuelvoApp {
public:
  int Run(QApplication &application);
};
