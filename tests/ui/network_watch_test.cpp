// When the system's report of the network means it has come back: the engine is then asked
// to try the service at once.
#include <gtest/gtest.h>

#include "ui/network_watch.hpp"

namespace zorvelin::ui {
namespace {

TEST(NetworkWatch, TheNetworkComesBackOnlyWhenItReachesTheInternetAgain) {
    using R = QNetworkInformation::Reachability;
    struct Case {
        R before, now;
        bool back;
    } cases[] = {
        {R::Disconnected, R::Online, true}, {R::Local, R::Online, true},
        {R::Site, R::Online, true},         {R::Unknown, R::Online, true},
        {R::Online, R::Online, false},      {R::Online, R::Disconnected, false},
        {R::Disconnected, R::Local, false}, {R::Disconnected, R::Site, false},
        {R::Online, R::Unknown, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkCameBack(c.before, c.now), c.back) << int(c.before) << " " << int(c.now);
}

}  // namespace
}  // namespace zorvelin::ui
