#include "app/QuelvoApp.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  CQuelvoApp app;
  return app.Run(application);
}
