// The manual uploads and the outcomes of one upload.
#include <filesystem>
#include <string>

#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;

class Upload : public World {
  protected:
    // Three old rides recorded by a first pass: older than the watermark, so still pending.
    void SetUp() override {
        World::SetUp();
        for (const char* name : {"a", "b", "c"})
            writeRide(std::string(name) + ".fit", kOldRide);
        startAndSettle();
        clearLines();
    }
    void setStatus(const std::string& id, const std::string& status, const std::string& remote) {
        store->Update([&](state::Config& c) { c.SetActivityStatus(id, status, remote, ""); });
    }
};

TEST_F(Upload, UploadAllWhileSignedOutSaysSoForEachAndChangesNothing) {
    setStatus("b", "uploaded", "r-b");
    auto before = cfg().Activities;
    engine->UploadAll();
    settle();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Not logged in — cannot upload a",
                                                 "Not logged in — cannot upload c"}));
    EXPECT_EQ(cfg().Activities, before);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Upload, UploadAllTakesEveryActivityNotUploadedAndKeepsTheWatermark) {
    setStatus("a", "failed", "");
    setStatus("b", "uploaded", "r-b");
    store->Update([](state::Config& c) { c.Activities[2].Status = "odd"; });  // any other value
    signIn();
    auto mark = cfg().LatestUploaded;
    engine->UploadAll();
    settle();
    EXPECT_EQ(activity("a").Status, "uploaded");
    EXPECT_EQ(activity("b").RemoteID, "r-b");  // left alone
    EXPECT_EQ(activity("c").Status, "uploaded");
    EXPECT_EQ(stub.uploadCount(), 2u);
    EXPECT_EQ(cfg().LatestUploaded, mark);  // both rides are older than the watermark
    EXPECT_EQ(lines().size(), 4u);          // "Uploading" and "Uploaded" for each, nothing more
}

TEST_F(Upload, UploadOneOfAnUnknownIDDoesNothing) {
    signIn();
    engine->UploadOne("nope");
    engine->UploadOne("A");  // IDs match exactly, letter case included
    settle();
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Upload, UploadOneUploadsAnUploadedActivityAgain) {
    signIn();
    engine->UploadOne("a");
    settle();
    auto first = activity("a");
    ASSERT_EQ(first.Status, "uploaded");
    stub.forceAnswer("/app/activities", 201, R"({"id":"remote-2","name":"Again"})",
                     "application/json", 1);
    engine->UploadOne("a");
    settle();
    auto again = activity("a");
    EXPECT_EQ(again.Status, "uploaded");
    EXPECT_EQ(again.RemoteID, "remote-2");
    EXPECT_GT(again.UploadedAt, first.UploadedAt);
    EXPECT_EQ(stub.requestsTo("/app/activities").size(), 2u);
    EXPECT_EQ(lines().back(), "Uploaded a (remote id: remote-2)");
}

// An accepted upload whose answer has no ID: the ID is looked up by external ID; a failed
// look-up leaves it empty and is neither logged nor stored as an error.
TEST_F(Upload, AnswerWithoutIDIsCompletedByTheLookUp) {
    signIn();
    stub.forceAnswer("/app/activities", 201, "", "application/json");
    auto known = stub.addActivity(kEmail, "a");  // the look-up finds this one
    stub.forceAnswer("/app/activities/b", 500, "lookup broken", "text/plain");
    engine->UploadOne("a");
    settle();
    engine->UploadOne("b");
    settle();

    EXPECT_EQ(activity("a").Status, "uploaded");
    EXPECT_EQ(activity("a").RemoteID, known.id);
    auto b = activity("b");
    EXPECT_EQ(b.Status, "uploaded");
    EXPECT_EQ(b.RemoteID, "");
    EXPECT_EQ(b.Error, "");
    EXPECT_FALSE(b.UploadedAt.IsZero());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Uploading a ...", "Uploaded a (remote id: " + known.id + ")", "Uploading b ...",
                  "Could not learn the remote id of b: get activity "
                  "failed: lookup broken",
                  "Uploaded b (remote id: )"}));
    EXPECT_EQ(stub.requestsTo("/app/activities/b").size(), 1u);
}

TEST_F(Upload, FileGoneAtUploadTimeFailsWithoutARequestAndARetryWorksOnceItIsBack) {
    signIn();
    auto path = activity("a").FilePath;
    auto saved = tmp / "moved-away.fit";
    std::filesystem::rename(path, saved);
    engine->UploadOne("a");
    settle();
    auto a = activity("a");
    EXPECT_EQ(a.Status, "failed");
    EXPECT_EQ(a.Error, "file not found");
    EXPECT_EQ(a.RemoteID, "");
    EXPECT_EQ(lines(), std::vector<std::string>{"Skipping a: file not found"});
    EXPECT_TRUE(stub.requests().empty());

    std::filesystem::rename(saved, path);
    engine->UploadOne("a");
    settle();
    EXPECT_EQ(activity("a").Status, "uploaded");
    EXPECT_EQ(activity("a").Error, "");
}

TEST_F(Upload, ServiceRefusalIsStoredAsFailedWithItsText) {
    signIn();
    setStatus("a", "uploaded", "r-a");
    stub.forceAnswer("/app/activities", 422, "  unsupported file\n", "text/plain");
    engine->UploadOne("a");
    settle();
    auto a = activity("a");
    EXPECT_EQ(a.Status, "failed");
    EXPECT_EQ(a.Error, "upload failed: unsupported file");
    EXPECT_EQ(a.RemoteID, "r-a");  // the ride is still on the service: "View" finds it
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Uploading a ...",
                                        "Upload failed for a: upload failed: unsupported file"}));
}

// What the service says is bounded before it is stored: an upload answered with a
// 4,000,000-byte ID is stored with its ID unknown, and the ID is looked up; a refusal's huge
// text is kept to 4 KiB. The state file stays small, so the next start reads it back.
TEST_F(Upload, WhatTheServiceSaysIsBoundedBeforeItIsStored) {
    signIn();
    const auto held = stub.addActivity(kEmail, "a");
    stub.forceAnswer("/app/activities", 200, R"({"id":")" + std::string(4'000'000, '7') + R"("})",
                     "application/json", 1);
    engine->UploadOne("a");
    settle();
    EXPECT_EQ(activity("a").Status, "uploaded");
    EXPECT_EQ(activity("a").RemoteID, held.id);

    stub.forceAnswer("/app/activities", 422, std::string(1'000'000, 'e'), "text/plain", 1);
    engine->UploadOne("b");
    settle();
    EXPECT_EQ(activity("b").Status, "failed");
    EXPECT_LE(activity("b").Error.str().size(), 4096u + 3);
    EXPECT_LT(std::filesystem::file_size(store->Path()), 100'000u);
}

}  // namespace
}  // namespace zorvelin::sync::testing
