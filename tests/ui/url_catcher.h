// Records the addresses the desktop would open, instead of opening them.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace XLumenTest {

class UrlCatcher : public QObject {
  Q_OBJECT
public:
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QStringList Opened;
public slots:
  void Open(const QUrl& url) { Opened << url.toString(); }
};

}  // namespace XLumenTest
