#pragma once
// Tells the engine when the system reports the network back, so that a service it could not
// reach is asked at once instead of at its next scheduled try. Through Qt's network
// information where the platform has a backend for it; elsewhere it does nothing.
#include <QNetworkInformation>
#include <QObject>

#include <functional>

namespace zorvelin::ui {

// Whether reachability going from `before` to `now` means the network has come back.
bool NetworkCameBack(QNetworkInformation::Reachability before,
                     QNetworkInformation::Reachability now);

class NetworkWatch : public QObject {
  public:
    // `onBack` runs on this object's thread each time the network comes back.
    NetworkWatch(std::function<void()> onBack, QObject* parent);

  private:
    QNetworkInformation::Reachability last_ = QNetworkInformation::Reachability::Unknown;
};

}  // namespace zorvelin::ui
