/*
 * Turns the platform's reachability reports into calls of `onBack`, one for each step from another
 * state to Online.
 */
#include "ui/network_watch.hpp"

#include <utility>

namespace zorvelin::ui {

bool NetworkCameBack(QNetworkInformation::Reachability before,
                     QNetworkInformation::Reachability now) {
    using R = QNetworkInformation::Reachability;
    return now == R::Online && before != R::Online;
}

NetworkWatch::NetworkWatch(std::function<void()> onBack, QObject* parent) : QObject(parent) {
    setObjectName("networkWatch");
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;  // no backend here: the engine's own schedule asks the service
    auto* info = QNetworkInformation::instance();
    // Read before connecting, so a start that is already online does not take a repeated Online
    // for a return.
    last_ = info->reachability();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this, onBack = std::move(onBack)](QNetworkInformation::Reachability now) {
                // Compared before last_ is overwritten: Online, Local, Online calls onBack once,
                // at the last step.
                const bool back = NetworkCameBack(last_, now);
                last_ = now;
                if (back)
                    onBack();
            });
}

}  // namespace zorvelin::ui
