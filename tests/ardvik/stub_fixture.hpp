/*
 * SetUp starts the server before it builds the client, because the client needs the origin that
 * the running server reports. Mail lines come in through a callback and are read by the test body,
 * so both sides take the same mutex.
 */
#pragma once
// A stand-in service on a free loopback port and a real client pointed at it.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ardvik/client.hpp"
#include "stub_server.hpp"

namespace zorvelin::ardvik {

class StubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stub::Options options;
        options.mail = [this](const std::string& line) {
            std::lock_guard lock(mailMu_);
            mailed_.push_back(line);
        };
        server_ = std::make_unique<stub::Server>(options);
        ASSERT_EQ(server_->start(), "");
        client_ = std::make_unique<Client>(ClientSettings{server_->origin()});
    }
    // The mail callback captures this, and mailMu_ and mailed_ are destroyed before server_, so
    // the server is stopped while they still exist.
    void TearDown() override { server_->stop(); }

    // The one request the stand-in has seen.
    stub::RecordedRequest only() const {
        auto all = server_->requests();
        EXPECT_EQ(all.size(), 1u);
        // EXPECT_EQ does not end the test, so back() must be kept off an empty list.
        return all.empty() ? stub::RecordedRequest{} : all.back();
    }
    static std::set<std::string> headerNames(const stub::RecordedRequest& r) {
        std::set<std::string> names;
        for (const auto& h : r.headers)
            names.insert(h.first);
        return names;
    }
    std::vector<std::string> mailed() const {
        std::lock_guard lock(mailMu_);
        return mailed_;
    }

    std::unique_ptr<stub::Server> server_;
    std::unique_ptr<Client> client_;

  private:
    mutable std::mutex mailMu_;
    std::vector<std::string> mailed_;
};

}  // namespace zorvelin::ardvik
